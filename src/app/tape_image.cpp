#include "app/tape_image.h"

#include <filesystem>

#include "app/morvane.h"
#include "output/tzx_writer.h"

void keep_rom_block(Morvane& run, const std::uint8_t* bytes, std::int32_t byte_count, std::int32_t start,
                    std::int32_t end, const BlockTail& /*tail*/)
{
    TapeImage& image = run.tape_image;
    if (!image.enabled)
        return;
    TzxBlock block;
    block.id = TZX_STANDARD;
    block.data.assign(bytes, bytes + byte_count);
    add_tape_block(image.tape, std::move(block), start, end);
    ++image.tape.rom_blocks;
}

std::string tape_image_name(const std::string& folder)
{
    std::string name = std::filesystem::path(folder).filename().string();
    if (name.empty())
        name = "tape";
    return name + ".tzx";
}

bool write_tape_image(Morvane& run, const std::string& folder, std::int64_t end)
{
    TapeImage& image = run.tape_image;
    // A recording without a single block gives no image, as it gives no TAP file.
    if (!image.enabled || image.tape.rom_blocks + image.tape.other_blocks == 0)
        return true;
    end_tape(image.tape, end);
    return write_tzx_file(tape_image_name(folder), image.tape.blocks, image.write_error);
}

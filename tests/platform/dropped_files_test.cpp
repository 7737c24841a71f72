// What a drop on the window delivers, as the recordings to queue.
#include "platform/dropped_files.h"

#include <gtest/gtest.h>

namespace {

TEST(DroppedFiles, FileUrisAndPathsBecomeTheFilesInOrder)
{
    struct Case {
        std::string text;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        // A file manager's text/uri-list: CR LF after each line, several files.
        {"file:///tapes/side1.wav\r\nfile:///tapes/side2.flac\r\n", {"/tapes/side1.wav", "/tapes/side2.flac"}},
        // Escapes: a space, a per cent sign, UTF-8 bytes, upper and lower case hex.
        {"file:///tapes/Side%201%25.wav\nfile:///t/%D0%9B%d0%b5%D0%BD%D0%B0.wav",
         {"/tapes/Side 1%.wav", "/t/Лена.wav"}},
        {"file://localhost/tapes/a.wav", {"/tapes/a.wav"}},
        // A broken escape stays as it was.
        {"file:///a%2.wav\nfile:///b%zz.wav\nfile:///c%", {"/a%2.wav", "/b%zz.wav", "/c%"}},
        // Plain paths, as some systems drop them; the last line without an end.
        {"/tapes/a.wav\n/tapes/b.wav", {"/tapes/a.wav", "/tapes/b.wav"}},
        // Left out: other machines, other schemes, comments, empty lines.
        {"file://elsewhere/tapes/a.wav\nhttp://example.org/b.wav\n# comment\n\n\r\nfile:///c.wav\r\n",
         {"/c.wav"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dropped_files(c.text), c.files) << c.text;
    }
}

}  // namespace

// Loaders whose leader clicks, on pulse trains made here: each block is read
// with its whole leader, its runs and clicks kept, its data to the exact
// bit where the next leader follows without a pause; what only looks like
// such a leader is left alone; no decoder reads a run of pilot pulses after
// a click as data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/loaders/loader_families.h"
#include "decoder/loaders/loader_table.h"
#include "decoder/pulse_train.h"

namespace {

using test_support::SAMPLES_PER_TSTATE;
using test_support::Train;

// The clicks between the runs, in turn: pulses of other lengths than the pilot's.
const std::vector<std::vector<double>> CLICKS{{500, 700}, {3500, 400, 900}, {300, 3200, 600, 4200}, {800, 3900}};

struct Leader {
    double pilot;
    int runs;
    int first_run;  // pulses of the first run; the others vary around it
    // A crackle a few pulses before this run's click: a short
    // piece of pilot that is part of the click.
    int crackled_run = -1;

    int run_pulses(int k) const { return first_run + (k * 7) % 26; }
};

// Plays `leader` into `t`; returns the pulses of each run.
std::vector<int> play_leader(Train& t, const Leader& leader)
{
    std::vector<int> runs;
    for (int k = 0; k < leader.runs; ++k) {
        const int n = leader.run_pulses(k);
        runs.push_back(n);
        if (k == leader.crackled_run) {
            t.tone(leader.pilot, n - 5);
            t.pulse(300);
            t.tone(leader.pilot, 5);
        } else {
            t.tone(leader.pilot, n);
        }
        if (k + 1 < leader.runs)
            for (const double width : CLICKS[static_cast<std::size_t>(k) % CLICKS.size()])
                t.pulse(width);
    }
    return runs;
}

std::vector<std::uint8_t> bytes_of(unsigned seed, std::size_t count)
{
    std::vector<std::uint8_t> out;
    std::uint32_t x = seed;
    for (std::size_t k = 0; k < count; ++k) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    return out;
}

// The bytes as a block with `used` bits in its last byte holds them.
std::vector<std::uint8_t> with_last_bits(std::vector<std::uint8_t> data, int used)
{
    data.back() &= static_cast<std::uint8_t>(0xFF << (8 - used));
    return data;
}

TEST(ClickingLeader, EachBlockIsReadWithItsLeaderAndItsExactBits)
{
    // Two blocks, the first running straight on into the second's leader
    // with no pause, a last byte of 3 bits; a crackle cuts a run of the
    // second leader short before its click.
    const Leader first{2100, 20, 220};
    const Leader second{2150, 12, 222, 6};
    const std::vector<std::uint8_t> a = with_last_bits(bytes_of(1, 60), 3);
    const std::vector<std::uint8_t> b = bytes_of(2, 40);
    Train t;
    t.silence(300);
    const double first_start = t.at;
    const std::vector<int> first_runs = play_leader(t, first);
    t.pulse(700);
    t.pulse(680);
    t.bytes(a, 565, 1130, 3);
    const double second_start = t.at;
    const std::vector<int> second_runs = play_leader(t, second);
    t.pulse(720);
    t.pulse(650);
    t.bytes(b, 560, 1120);
    t.silence(500);

    std::vector<TurboBlock> blocks;
    decode_clicking_leader(t.pulses, 0.0f, blocks);
    ASSERT_EQ(blocks.size(), 2u);
    struct Want {
        const char* what;
        double start;
        const Leader& leader;
        const std::vector<int>& runs;
        const std::vector<std::uint8_t>& bytes;
        std::int64_t bits;
    };
    for (std::size_t k = 0; k < 2; ++k) {
        const Want w = k == 0 ? Want{"first", first_start, first, first_runs, a, 8 * 59 + 3}
                              : Want{"second", second_start, second, second_runs, b, 8 * 40};
        const TurboBlock& block = blocks[k];
        SCOPED_TRACE(w.what);
        EXPECT_EQ(std::string(block.loader), "clicking leader");
        EXPECT_EQ(block.kind, TurboKind::SYNCED);
        EXPECT_EQ(block.bit_count, w.bits);
        EXPECT_EQ(block.bytes, w.bytes);
        EXPECT_NEAR(block.start, w.start, 1.0);
        EXPECT_NEAR(block.pilot_pulse / SAMPLES_PER_TSTATE, w.leader.pilot, 20);
        EXPECT_EQ(block.pilot_count, w.runs.back());
        EXPECT_EQ(block.lead_pulses.size(), 2u);
        EXPECT_NEAR(block.zero / SAMPLES_PER_TSTATE, k == 0 ? 565 : 560, 10);
        // The leader before the block's own pilot run: a tone for each run
        // and the click after it, the crackled run's piece after the
        // crackle with its click.
        ASSERT_EQ(block.leader.size(), static_cast<std::size_t>(w.leader.runs - 1));
        for (std::size_t r = 0; r < block.leader.size(); ++r) {
            const LoosePiece& piece = block.leader[r];
            const std::size_t click = CLICKS[r % CLICKS.size()].size();
            const bool crackled = static_cast<int>(r) == w.leader.crackled_run;
            EXPECT_EQ(piece.tone_count, w.runs[r] - (crackled ? 5 : 0)) << r;
            EXPECT_EQ(piece.pulses.size(), click + (crackled ? 6 : 0)) << r;
            EXPECT_NEAR(piece.tone_pulse / SAMPLES_PER_TSTATE, w.leader.pilot, 5) << r;
            if (r + 1 < block.leader.size()) {
                EXPECT_NEAR(piece.end, block.leader[r + 1].start, 1e-6) << r;
            }
        }
        EXPECT_FALSE(has_rom_timing(block));
    }
    EXPECT_NEAR(blocks[0].end, second_start, 1.0);
    EXPECT_FALSE(blocks[1].runs_to_end);

    // With every family in the table, these two blocks are all there is:
    // nothing of the leaders is read as data by the generic decoder.
    std::vector<TurboBlock> all;
    decode_loaders(t.pulses, all);
    std::size_t with_data = 0;
    for (const TurboBlock& block : all)
        if (block.kind != TurboKind::ONLY_TONE) {
            ++with_data;
            EXPECT_EQ(std::string(block.loader), "clicking leader");
        }
    EXPECT_EQ(with_data, 2u);
    // The generic decoder alone reads no pilot after a click as 1 bits.
    std::vector<TurboBlock> generic;
    decode_turbo_stretch(t.pulses, generic);
    for (const TurboBlock& block : generic)
        EXPECT_TRUE(block.bytes == a || block.bytes == b || block.kind == TurboKind::ONLY_TONE)
            << block.bit_count << " bits from " << block.start;
}

TEST(ClickingLeader, WhatOnlyLooksLikeOneIsLeftAlone)
{
    struct Case {
        const char* what;
        Train train;
        std::size_t blocks;  // blocks of the family
        bool cut_off;        // a leader cut off by the stretch's end, to be read from a longer one
    };
    std::vector<Case> cases;
    const std::vector<std::uint8_t> data = bytes_of(3, 50);
    {
        // A pilot that a few crackles broke: no even clicks.
        Case c{"pilot with crackles", {}, 0, false};
        c.train.silence(300);
        for (const int n : {400, 1300, 600, 700}) {
            c.train.tone(2168, n);
            c.train.pulse(300);
        }
        c.train.pulse(700);
        c.train.pulse(680);
        c.train.bytes(data, 565, 1130);
        c.train.silence(300);
        cases.push_back(std::move(c));
    }
    {
        // Runs broken at uneven intervals.
        Case c{"uneven breaks", {}, 0, false};
        c.train.silence(300);
        for (const int n : {50, 400, 90, 700, 60, 300, 45, 500, 80, 230}) {
            c.train.tone(2100, n);
            c.train.pulse(500);
            c.train.pulse(700);
        }
        c.train.tone(2100, 230);
        c.train.pulse(700);
        c.train.pulse(680);
        c.train.bytes(data, 565, 1130);
        c.train.silence(300);
        cases.push_back(std::move(c));
    }
    {
        // Data holding runs of 0 bits broken evenly by a 1 bit: the runs'
        // pulse is the data's own 0 pulse.
        Case c{"zeros in data", {}, 0, false};
        std::vector<std::uint8_t> zeros;
        for (int k = 0; k < 12; ++k) {
            zeros.insert(zeros.end(), 14, 0x00);
            zeros.push_back(0x80);
        }
        zeros.insert(zeros.end(), data.begin(), data.end());
        c.train.silence(300);
        c.train.tone(2168, 1000);
        c.train.pulse(667);
        c.train.pulse(735);
        c.train.bytes(zeros, 800, 1600);
        c.train.silence(300);
        cases.push_back(std::move(c));
    }
    {
        // A leader with no data after it: its pulses stay as they are.
        Case c{"leader alone", {}, 0, false};
        c.train.silence(300);
        play_leader(c.train, Leader{2100, 10, 225});
        c.train.silence(300);
        cases.push_back(std::move(c));
    }
    {
        // A leader that the stretch's end cuts off in a click.
        Case c{"leader cut off", {}, 0, true};
        c.train.silence(300);
        play_leader(c.train, Leader{2100, 10, 225});
        c.train.pulse(500);
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TurboBlock> blocks;
        decode_clicking_leader(c.train.pulses, 0.0f, blocks);
        std::size_t with_data = 0;
        bool cut_off = false;
        for (const TurboBlock& block : blocks) {
            with_data += block.kind != TurboKind::ONLY_TONE;
            cut_off = cut_off || (block.kind == TurboKind::ONLY_TONE && block.runs_to_end);
        }
        EXPECT_EQ(with_data, c.blocks);
        EXPECT_EQ(cut_off, c.cut_off);
    }
}

}  // namespace

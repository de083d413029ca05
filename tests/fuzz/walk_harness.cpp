// SPDX-License-Identifier: MIT
#include "tests/fuzz/walk_harness.h"

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/mem.h"
#include "tests/fuzz/inputs.h"
#include "walk/fli_walk.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tandemix::fuzz {

namespace {

// The model: the file format's reading rules applied straight to the bytes,
// with the format's own numbers, so that it shares nothing with the code it
// checks.

std::uint32_t le16(const std::uint8_t* p)
{
    // The low byte comes first: the bytes 11 AF give 0xAF11.
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p)
{
    // le16 returns an unsigned value, so shifting the upper half by 16 cannot run into a sign bit.
    return le16(p) | le16(p + 2) << 16;
}

struct Chunk {
    std::uint32_t offset, size, type;
    // Compares all three fields; the vector comparison in compare() rests on it.
    bool operator==(const Chunk&) const = default;
};

// A record that stops the walk is listed too, with `read` telling why and the other fields as far
// as they were known.
struct Record {
    std::uint32_t offset = 0, size = 0;
    std::int32_t chunks = 0;
    ResultCode read = RC_OK;
    std::vector<Chunk> found;
};

struct Expected {
    ResultCode open = RC_OK;
    std::vector<Record> records;
};

// The chunks that the decoder takes from `body`: every header that fits,
// up to the first whose size is below 6 or runs past the body's end.
std::vector<Chunk> chunks_of(const std::uint8_t* body, std::uint32_t body_bytes, std::int32_t count)
{
    std::vector<Chunk> found;
    std::uint32_t at = 0;
    // `at` never exceeds `body_bytes`, since a longer chunk ends the loop, so the unsigned
    // subtraction cannot wrap. The signed comparison makes a negative count give no chunks.
    while (static_cast<std::int32_t>(found.size()) < count && body_bytes - at >= 6) {
        std::uint32_t field = le32(body + at);
        // Added before its length is judged, so the chunk that ends the walk is listed as well. In
        // a body of 20 bytes, lengths 8 and 20 give two chunks: the second has only 12 bytes left.
        // Offsets count from the record's start, hence the 16.
        found.push_back({16 + at, field, le16(body + at + 4)});
        // Only the low 16 bits serve as the length, while the whole field is recorded: 0x00010008
        // steps 8 bytes on.
        std::uint32_t length = field & 0xFFFF;
        if (length < 6 || length > body_bytes - at) {
            break;
        }
        at += length;
    }
    return found;
}

Expected expect(const std::uint8_t* data, std::size_t size, fli::Reach reach)
{
    Expected e;
    // The size is tested first, so no header field is read from a shorter input.
    if (size < 128 || le16(data + 4) != 0xAF11) {
        e.open = RC_BAD_TYPE;
        return e;
    }
    std::size_t frames = le16(data + 6);
    // A film of 5 frames plays 6 records, its ring frame included; a count of 0 still has one
    // record tried.
    std::size_t played = frames == 0 ? 1 : frames + 1;
    std::size_t pos = 128;
    // To the file's end, the walk stops when no bytes are left. As played, it goes by the count,
    // so a file that ends too early gives one last record with a short read.
    while (reach == fli::Reach::file_end ? pos < size : e.records.size() < played) {
        Record& r = e.records.emplace_back();
        r.offset = static_cast<std::uint32_t>(pos);
        // `pos` cannot pass `size`, because a body that does not fit breaks off below; the
        // subtraction therefore does not wrap.
        if (size - pos < 16) {
            r.read = RC_SHORT_READ;
            break;
        }
        const std::uint8_t* head = data + pos;
        r.size = le32(head);
        // The count is taken as signed: 0xFFFF becomes -1, and chunks_of then finds nothing.
        r.chunks = static_cast<std::int16_t>(le16(head + 6));
        if (le16(head + 4) != 0xF1FA) {
            r.read = RC_DAMAGED;
            break;
        }
        // Bodies from 65,536 bytes on, and from the far heap's limit on.
        if (r.size < 16 || (r.size > 16 && r.size - 16 >= MEM_ALLOC_LIMIT)) {
            // A size of exactly 16 is an empty body and passes; below 16 the subtraction further
            // down would wrap.
            r.read = RC_NO_MEMORY;
            break;
        }
        std::uint32_t body = r.size - 16;
        if (size - pos - 16 < body) {
            r.read = RC_SHORT_READ;
            break;
        }
        if (body > 0) {
            r.found = chunks_of(head + 16, body, r.chunks);
        }
        pos += r.size;
    }
    return e;
}

// Goes from the whole to the parts and returns the first difference. When both sides refuse the
// file with the same code, nothing else is compared.
std::string compare(const fli::FileInfo& got, const Expected& want, const std::uint8_t* data,
                    std::size_t size)
{
    if (got.open != want.open) {
        return "open gave " + std::to_string(got.open) + ", the model " + std::to_string(want.open);
    }
    if (got.open != RC_OK) {
        return "";
    }
    if (std::memcmp(&got.header, data, sizeof got.header) != 0 ||
        got.file_bytes != static_cast<std::int64_t>(size)) {
        return "the header or the file's length differ";
    }
    // Equal counts are settled first, because the loop uses one index for both lists.
    if (got.frames.size() != want.records.size()) {
        return std::to_string(got.frames.size()) + " records walked, the model " +
               std::to_string(want.records.size());
    }
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        const fli::FrameInfo& f = got.frames[i];
        const Record& r = want.records[i];
        std::string at = "record " + std::to_string(i + 1) + ": ";
        if (f.offset != r.offset || f.size != r.size || f.chunks_field != r.chunks) {
            return at + "offset, size or chunk count differ";
        }
        if (f.read != r.read) {
            return at + "read gave " + std::to_string(f.read) + ", the model " +
                   std::to_string(r.read);
        }
        // The walked chunks are copied into the model's own type, so that one comparison covers
        // their number, order and fields.
        std::vector<Chunk> chunks;
        for (const fli::ChunkInfo& c : f.chunks) {
            chunks.push_back({c.offset, c.size, c.type});
        }
        if (chunks != r.found) {
            return at + std::to_string(chunks.size()) + " chunks walked, the model " +
                   std::to_string(r.found.size()) + " (or they differ)";
        }
    }
    return "";
}

// One machine for every input, as in the animation target.
struct Bench {
    platform::Machine machine{{}, std::make_unique<platform::VirtualClock>(0, 1000)};
};

} // namespace

std::string walk_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    std::string written = put_input(file, data, size);
    if (!written.empty()) {
        return written;
    }

    static Bench bench;
    platform::Machine& m = bench.machine;
    platform::Machine::Scope scope(m);
    // Taken once, before both walks: each must return to this same count, or the bench would fill
    // up over many inputs.
    std::size_t blocks = m.dos_memory().blocks_in_use();
    for (fli::Reach reach : {fli::Reach::file_end, fli::Reach::as_played}) {
        const char* way = reach == fli::Reach::file_end ? "to the end: " : "as played: ";
        fli::FileInfo info = fli::walk_file(file, reach);
        // Blocks and handles are checked before the results, so a leak is reported even when the
        // walk also differs from the model.
        if (m.dos_memory().blocks_in_use() != blocks) {
            return way + std::string("a block stayed allocated");
        }
        if (m.dos().open_files() != 0) {
            return way + std::string("a file handle stayed open");
        }
        std::string fault = compare(info, expect(data, size, reach), data, size);
        if (!fault.empty()) {
            return way + fault;
        }
    }
    return "";
}

} // namespace tandemix::fuzz

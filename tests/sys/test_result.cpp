// SPDX-License-Identifier: MIT
#include "sys/result.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemix {
namespace {

// Checks the texts that anim_result_text gives for result codes, read out of the test machine's
// memory as C++ strings. One test pairs codes with the messages expected, values outside the named
// codes among them; the other reads the table of far pointers directly and compares it with the
// lookup, entry by entry. Both build a TestMachine before they ask for a far pointer or follow
// one.
std::string text_at(FarPtr p)
{
    return std::string(far_text(p));
}

TEST(ResultText, EveryCodeGivesOneOfTheElevenMessages)
{
    test::TestMachine t;
    struct Case {
        ResultCode code;
        const char* message;
    } cases[] = {
        {RC_OK, "Everything seems ok"},
        {5, "Everything seems ok"},
        {32767, "Everything seems ok"},
        {RC_UNKNOWN, "Unknown error"},
        {RC_NO_MEMORY, "Out of memory"},
        {RC_NOT_FOUND, "Can't find file"},
        {RC_CANT_CREATE, "Can't make file (disk write-protected?)"},
        {RC_BAD_TYPE, "Not correct type of file"},
        {RC_DAMAGED, "File internally damaged"},
        {RC_WRONG_RES, "Wrong resolution, not 320x200"},
        {RC_SHORT_READ, "File too short"},
        {RC_SHORT_WRITE, "Unable to write all of file"},
        {RC_SEEK_FAILED, "Error during seek"},
        {-11, "Unknown error"},
        {-32768, "Unknown error"},
    };
    for (const Case& c : cases) {
        FarPtr p = anim_result_text(c.code);
        EXPECT_FALSE(ptr_is_null(p)) << c.code;
        EXPECT_EQ(text_at(p), c.message) << c.code;
    }
}

TEST(ResultText, TableLivesInMachineMemoryIndexedByNegatedCode)
{
    test::TestMachine t;
    FarPtr table = result_texts();
    for (int entry = 0; entry < RESULT_TEXT_COUNT; ++entry) {
        // An entry is a far pointer of 4 bytes, so the text for code -3 is fetched 12 bytes into
        // the table.
        FarPtr stored =
            far_record<FarPtr>(ptr_add(table, static_cast<std::uint32_t>(entry * 4)))[0];
        EXPECT_EQ(stored, anim_result_text(static_cast<ResultCode>(-entry))) << entry;
    }
}

} // namespace
} // namespace tandemix

/*
 * Throws errors, catches them through std::exception and checks that what() and displayText() give
 * the user's text, the latter without one leading "Exception: ".
 */
#include "base/error.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {
QM_DECLARE_ERROR(SampleException);
}

TEST(Error, WhatIsTheUserText)
{
    try {
        throw SampleException(QStringLiteral("nothing to send — really"));
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "nothing to send — really");
        EXPECT_EQ(displayText(e), QStringLiteral("nothing to send — really"));
    }
}

TEST(Error, DisplayTextDropsOnlyALeadingException)
{
    // "FormatException: " stays because the prefix must match from the first character, and the
    // doubled prefix loses one copy because the cut is made once.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Exception: the node did not answer", "the node did not answer"},
        {"FormatException: bad hex", "FormatException: bad hex"},
        {"failed: Exception: inner", "failed: Exception: inner"},
        {"Exception: Exception: twice", "Exception: twice"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(displayText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(displayText(std::runtime_error("Exception: plain")), QStringLiteral("plain"));
}

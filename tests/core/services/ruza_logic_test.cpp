// The evmd routes' pure pieces: the route list, the chain id check and the reading of an answer.

#include "services/api_service.h"

#include "services/bevriezing.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The list is compared in order, so the public route has to come before the onion. The onion joins
// it only when the call is unforced, no back-off is running and the onion is usable; a forced call
// swaps the public route for the onion instead of adding to it.
TEST(RuzaWegen, RouteListFollowsForcingBackOffAndUsability)
{
    struct Case {
        bool forced, backingOff, usable;
        QStringList wegen;
    };
    const Case cases[] = {
        {false, false, true, {"publiek", "onion"}},
        {false, true, true, {"publiek"}},
        {false, false, false, {"publiek"}},
        {false, true, false, {"publiek"}},
        // A forced call goes through Tor only, whatever the back-off and usability say.
        {true, false, true, {"onion"}},
        {true, true, false, {"onion"}},
    };
    for (const Case &c : cases) {
        // The three flags are printed as digits, so a failure marked 010 points at the row with
        // only the back-off set.
        EXPECT_EQ(ApiService::ruzaWegen(c.forced, c.backingOff, c.usable), c.wegen)
            << c.forced << c.backingOff << c.usable;
    }
}

TEST(IsRuzaKeten, OnlyTheEvmdChainIdCounts)
{
    // 0x137b1 is 79793, yet the bare number 79793 is refused because only a string can match.
    // Blanks at the ends and letter case are forgiven, a leading zero is not.
    const std::pair<Json, bool> cases[] = {
        {"0x137b1", true},
        {" 0X137B1 ", true},        // capitals with blanks around it
        {"\t0x137B1\n", true},
        {"0x137af", false},         // the own chain
        {"0x7a69", false},
        {"0x0137b1", false},        // the text is compared, not the number
        {79793, false},
        {nullptr, false},
        {Json::object(), false},
    };
    for (const auto &[answer, ok] : cases)
        EXPECT_EQ(ApiService::isRuzaKeten(answer), ok) << answer.dump();
}

TEST(RpcUitkomst, ResultErrorsAndMissingResults)
{
    EXPECT_EQ(ApiService::rpcUitkomst(R"({"jsonrpc":"2.0","id":1,"result":"0x10"})"), Json("0x10"));
    // A null result is a result.
    EXPECT_TRUE(ApiService::rpcUitkomst(R"({"jsonrpc":"2.0","id":1,"result":null})").is_null());
    // The envelope's "jsonrpc" and "id" are not required, and a structured result comes back
    // whole.
    EXPECT_EQ(ApiService::rpcUitkomst(R"({"result":{"a":[1,2]}})"), Json::parse(R"({"a":[1,2]})"));
    // "error": null is no error.
    EXPECT_EQ(ApiService::rpcUitkomst(R"({"error":null,"result":7})"), Json(7));

    // The exception's text is the error's "message", or the error itself when that is a string. An
    // error object without a message yields the text "null".
    const std::pair<QString, QString> refusals[] = {
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})", "nonce too low"},
        {R"({"error":"plain text refusal"})", "plain text refusal"},
        {R"({"error":{"code":3}})", "null"},
    };
    for (const auto &[body, text] : refusals) {
        try {
            ApiService::rpcUitkomst(body);
            // Reached only when the call returns normally; the loop then still goes on to the next
            // body.
            ADD_FAILURE() << body.toStdString();
        } catch (const ChainRpcError &e) {
            EXPECT_EQ(e.text(), text);
        }
    }

    // Without a result or an error, a body raises FormatError rather than ChainRpcError, with one
    // text for a missing result, an array, non-JSON and an empty body.
    for (const QString body : {QStringLiteral(R"({"jsonrpc":"2.0","id":1})"), QStringLiteral("[1,2]"),
                               QStringLiteral("not json"), QString()}) {
        try {
            ApiService::rpcUitkomst(body);
            ADD_FAILURE() << body.toStdString();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.text(), "no JSON-RPC result on this route");
        }
    }
}

TEST(RpcUitkomst, FreezeRefusalIsMadeReadable)
{
    const QString body = R"({"error":{"code":-32000,"message":"keten bevroren op blok 1200"}})";
    try {
        ApiService::rpcUitkomst(body);
        FAIL();
    } catch (const ChainRpcError &e) {
        EXPECT_EQ(e.text(), ketenFoutVoorMensen(QStringLiteral("keten bevroren op blok 1200")));
        // Without this check the test would also pass if ketenFoutVoorMensen returned its input
        // unchanged.
        EXPECT_NE(e.text(), QStringLiteral("keten bevroren op blok 1200"));
    }
}

} // namespace

// The SAFETY tab's model without the panel: the THIS DEVICE section, the Tor-only card's texts and
// what its switch may ask, the imported-keys texts (one, two), the secrets' toggles, and the
// panel's pure pieces of the Tor set-up (the typed onion address, the diagnosis' first lines).

#include "safety_tab_model.h"
#include "wallet_panel_state.h"

#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace qm {
namespace {

// The model starts empty and each step adds to what the steps before it set. The error is still
// stored when the name arrives, so the last part shows that a name takes precedence, not that a
// cleared error gives way.
TEST(SafetyTab, ThisDeviceSection)
{
    SafetyTabModel model;
    EXPECT_FALSE(model.deviceShown());
    QSignalSpy check(&model, &SafetyTabModel::checkDevAsked);

    model.setDevError(QStringLiteral("connection refused"));
    EXPECT_TRUE(model.deviceShown());
    EXPECT_EQ(model.deviceText(), QStringLiteral("The server did not answer: connection refused"));
    // TRY AGAIN needs an address to check.
    EXPECT_FALSE(model.tryAgainShown());
    // The method is called although its button is hidden: the address check must sit in tryAgain()
    // itself, or this call would send a check with nothing to check.
    model.tryAgain();
    EXPECT_EQ(check.count(), 0);
    model.setHasAddress(true);
    EXPECT_TRUE(model.tryAgainShown());
    model.tryAgain();
    EXPECT_EQ(check.count(), 1);

    // A name wins over an error.
    model.setDevName(QStringLiteral("ruza"));
    EXPECT_EQ(model.deviceText(),
              QStringLiteral("Known to the server as \"ruza\". The DEV tab at the end of the row is yours."));
    // The address and the error are both still set here, so it is the name alone that takes the
    // button away.
    EXPECT_FALSE(model.tryAgainShown());
}

// The spy lives through the whole test, so each count is a running total: 0 without the set-up, 1
// after the first allowed switch, still 1 while busy, 2 at the end.
TEST(SafetyTab, TorOnlyCard)
{
    SafetyTabModel model;
    QSignalSpy asked(&model, &SafetyTabModel::torOnlyAsked);
    EXPECT_EQ(model.torOnlyLabel(), QStringLiteral("WHICHEVER WAY WORKS"));
    EXPECT_TRUE(model.torOnlyText().startsWith(QStringLiteral("Straight to the node if that works")));
    // Without both onion address and pass there is no card, and nothing to switch.
    model.toggleTorOnly();
    EXPECT_EQ(asked.count(), 0);
    model.setTorReady(true);
    model.toggleTorOnly();
    ASSERT_EQ(asked.count(), 1);
    // The signal carries the wanted state, the opposite of the current one: off now, so it asks
    // for true. The test then answers as the panel would, with setTorOnly().
    EXPECT_TRUE(asked.at(0).at(0).toBool());
    model.setTorOnly(true);
    EXPECT_EQ(model.torOnlyLabel(), QStringLiteral("THROUGH TOR ONLY"));
    EXPECT_TRUE(model.torOnlyText().startsWith(QStringLiteral("While Tor is up the direct route is skipped")));
    // Busy: the switch does nothing; neither does the move.
    QSignalSpy move(&model, &SafetyTabModel::moveAsked);
    model.setBusy(true);
    model.toggleTorOnly();
    model.moveToFresh();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(move.count(), 0);
    model.setBusy(false);
    // A switch tried while busy is dropped, not kept for later. If it were queued, the total after
    // this call would be 3 instead of 2.
    model.toggleTorOnly();
    ASSERT_EQ(asked.count(), 2);
    EXPECT_FALSE(asked.at(1).at(0).toBool());
}

// The number of rows picks the wording: none gives an empty text, one the singular sentence, two a
// sentence that opens with the number.
TEST(SafetyTab, ImportedKeys)
{
    SafetyTabModel model;
    EXPECT_FALSE(model.importedShown());
    EXPECT_EQ(SafetyTabModel::importedTextFor(0), QString());
    const QVariantMap first{{QStringLiteral("name"), QStringLiteral("Cold one")},
                            {QStringLiteral("address"), QStringLiteral("qmk1q8x7wz3n5ycd0f2ehkt9ulm4ap6rsg")}};
    model.setImported({first});
    EXPECT_TRUE(model.importedShown());
    EXPECT_TRUE(model.importedText().startsWith(QStringLiteral("One account here was imported as a key.")));
    const QVariantList rows = model.importedRows();
    ASSERT_EQ(rows.size(), 1);
    // Rows are prepared for display: the name in capitals, the address cut to its first 9
    // characters, an ellipsis and its last 5.
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("COLD ONE"));
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("address")).toString(), QStringLiteral("qmk1q8x7w…p6rsg"));
    // The same account twice still counts as 2, because the entries are counted without comparing
    // their addresses.
    model.setImported({first, first});
    EXPECT_TRUE(model.importedText().startsWith(QStringLiteral("2 accounts here were imported as keys.")));
    EXPECT_TRUE(model.importedText().endsWith(QStringLiteral("this device is the only place they live.")));
}

// Phrase and key each have their own signal, flag and caption. A toggle reports the wanted
// visibility, and the captions are checked again only after setShowPhrase() and setShowKey() have
// answered it.
TEST(SafetyTab, SecretsToggleThroughThePanel)
{
    SafetyTabModel model;
    QSignalSpy phrase(&model, &SafetyTabModel::phraseToggled);
    QSignalSpy key(&model, &SafetyTabModel::keyToggled);
    EXPECT_EQ(model.phraseCaption(), QStringLiteral("SHOW RECOVERY PHRASE"));
    EXPECT_EQ(model.keyCaption(), QStringLiteral("SHOW THIS ACCOUNT'S KEY"));
    EXPECT_EQ(model.keyOwner(), QStringLiteral("—"));
    model.togglePhrase();
    model.toggleKey();
    ASSERT_EQ(phrase.count(), 1);
    EXPECT_TRUE(phrase.at(0).at(0).toBool());
    EXPECT_TRUE(key.at(0).at(0).toBool());
    model.setShowPhrase(true);
    model.setShowKey(true);
    EXPECT_EQ(model.phraseCaption(), QStringLiteral("HIDE PHRASE"));
    EXPECT_EQ(model.keyCaption(), QStringLiteral("HIDE KEY"));
    model.togglePhrase();
    EXPECT_FALSE(phrase.at(1).at(0).toBool());
    EXPECT_FALSE(model.legacyShown());
    // Setting the old key is what brings its section up; the toggles above left it hidden.
    model.setLegacyKey(QStringLiteral("ab"));
    EXPECT_TRUE(model.legacyShown());
}

// Where the device pass lives, by where it can be kept: only the pass sealed under the phrase
// carries a note (the route has no pass until the wallet opens).
TEST(SafetyTab, WhereTheDevicePassLives)
{
    SafetyTabModel model;
    // Before a place is set both texts are empty, so the model makes no claim about where the pass
    // is.
    EXPECT_EQ(model.passPlaceText(), QString());
    EXPECT_EQ(model.passNote(), QString());
    const struct {
        const char *place;
        const char *text;
        bool note;
    } cases[] = {{"protection", "Windows data protection", false},
                 {"keyring", "this desktop's keyring", false},
                 {"seed", "sealed under your phrase", true}};
    // One model runs through all rows, so each place must replace the text of the one before. The
    // seed row has to stay last: the check after the loop reads the note it leaves behind.
    for (const auto &c : cases) {
        model.setPassPlace(QString::fromLatin1(c.place));
        EXPECT_EQ(model.passPlaceText(), QString::fromUtf8(c.text)) << c.place;
        EXPECT_EQ(!model.passNote().isEmpty(), c.note) << c.place;
    }
    EXPECT_TRUE(model.passNote().contains(QStringLiteral("only once the wallet is open")));
}

TEST(TorSetUp, TypedOnionAddress)
{
    // 56 characters: the 32 of the base32 alphabet, then the 24 letters a to x.
    const QString name = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx");
    // The length shown is that of the whole remainder, not of the name alone. The ftp row gives 6
    // + 56 + 6 = 68, because an unsupported scheme is not stripped and is counted too.
    const struct {
        QString typed;
        std::optional<QString> stored;
        QString lengthShown;
    } cases[] = {
        {name + QStringLiteral(".onion"), name + QStringLiteral(".onion"), {}},
        {QStringLiteral("  HTTPS://") + name.toUpper() + QStringLiteral(".ONION "), name + QStringLiteral(".onion"), {}},
        {QStringLiteral("http://") + name + QStringLiteral(".onion"), name + QStringLiteral(".onion"), {}},
        // 55 characters plus ".onion".
        {name.left(55) + QStringLiteral(".onion"), std::nullopt, QStringLiteral("61")},
        // 0, 1, 8 and 9 are not base32.
        {name.left(55) + QStringLiteral("1.onion"), std::nullopt, QStringLiteral("62")},
        {name, std::nullopt, QStringLiteral("56")},
        {QStringLiteral("ftp://") + name + QStringLiteral(".onion"), std::nullopt, QStringLiteral("68")},
    };
    for (const auto &c : cases) {
        // A new string for each row, so a refusal left by an earlier row cannot satisfy this one.
        QString refusal;
        const std::optional<QString> got = WalletPanelState::normaliseOnion(c.typed, &refusal);
        // An empty optional equals only another empty one, so this line checks acceptance and
        // refusal alike.
        EXPECT_EQ(got, c.stored) << c.typed.toStdString();
        if (!c.stored) {
            EXPECT_TRUE(refusal.startsWith(QStringLiteral(
                "that is not a complete onion address: 56 letters and digits (no 0, 1, 8 or 9) followed by .onion "
                "— this one has ")))
                << refusal.toStdString();
            // The leading space makes the number match as a whole: without it "161" would also
            // pass for "61".
            EXPECT_TRUE(refusal.endsWith(QStringLiteral(" ") + c.lengthShown)) << refusal.toStdString();
        }
    }
}

// The first argument says whether address and pass are there, the second whether the user had them
// forgotten, the third is the last attempt's result. They rank in that order: the result is
// printed only when both flags are false.
TEST(TorSetUp, DiagnosisHead)
{
    EXPECT_EQ(WalletPanelState::diagnosisHead(true, false, QStringLiteral("ignored")),
              QStringLiteral("0. this device has an onion address and a pass"));
    EXPECT_EQ(WalletPanelState::diagnosisHead(false, false, QStringLiteral("HTTP 403")),
              QStringLiteral("0. this device has NO onion address or pass yet\n"
                             "   It asks for both by itself, signed, at every start.\n"
                             "   Last attempt: HTTP 403"));
    // An empty result gets a sentence of its own, so the head never ends in a bare "Last
    // attempt:".
    EXPECT_TRUE(WalletPanelState::diagnosisHead(false, false, {}).endsWith(
        QStringLiteral("   No reason on record — the attempt may not have run yet. Restart the app once.")));
    // Forgotten by the user: nothing is asked by itself, whatever the last attempt said.
    EXPECT_EQ(WalletPanelState::diagnosisHead(false, true, QStringLiteral("HTTP 403")),
              QStringLiteral("0. this device has NO onion address or pass: you had it forget them\n"
                             "   It asks for them again only when you press CHANGE TOR SETUP."));
}

} // namespace
} // namespace qm

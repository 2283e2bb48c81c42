// The chat screen offscreen, through its model and by objectName: the arrangement by width and
// lock, the three sidebar sections with their empty states and forms, the add-contact form, the
// group composer, the open conversation with its rows and marks, the composer's controls, and the
// menus. Nothing here reaches a chain: what arrives is taken in from logs by the store's own pass.

#include "chat_panel_fixture.h"
#include "stuck_folder.h"

#include "chat_picture.h"
#include "platform/random_source.h"
#include "pictures.h"

#include <QImage>
#include <QBuffer>

namespace qm {
namespace {

using test::alice;
using test::await;
using test::bob;
using test::ChatPanelTest;
using test::ChatScriptedRecorder;
using test::kChatPassword;
using test::kPhraseB;
using test::seedOf;
using test::StuckFolder;

// A picker that answers as the test says: nothing (cancelled), an attachment, or a refusal.
class ChatScriptedPicker final : public MediaPicker {
public:
    std::optional<PickedFile> file;
    int asked = 0;
    QCoro::Task<std::optional<PickedFile>> pickImage(bool) override
    {
        ++asked;
        co_return file;
    }
    QCoro::Task<std::optional<PickedFile>> pickFile() override
    {
        ++asked;
        co_return file;
    }
    // The name the save dialog was opened with.
    QString suggested;
    QCoro::Task<std::optional<QString>> savePath(QString, QString name, Bytes) override
    {
        suggested = name;
        co_return std::nullopt;
    }
};

class ChatPanel : public ChatPanelTest {};

TEST_F(ChatPanel, LockedWhateverTheWidthAndTheOpenConversation)
{
    load();
    ASSERT_EQ(model->arrangement(), QStringLiteral("onePane"));
    model->openConversation(bob().id());
    wallet().lock();
    settle();
    for (const int width : {380, 619, 620, 900}) {
        resize(width);
        EXPECT_EQ(model->arrangement(), QStringLiteral("locked")) << width;
        EXPECT_TRUE(shows("chatLocked"));
        EXPECT_FALSE(shows("chatSidebar"));
        EXPECT_FALSE(shows("chatStream"));
    }
    EXPECT_EQ(text("chatLockedTitle"), QStringLiteral("CHAT IS LOCKED"));
    EXPECT_EQ(text("chatLockedTextText"),
              QStringLiteral("Your chat identity comes out of the same recovery phrase as your accounts, on its own "
                             "branch. A locked wallet is a locked inbox — open it in the WALLET tab."));
    // As tall as its content, given a height or not.
    QQuickItem *panel = item("chatPanel");
    EXPECT_LT(panel->implicitHeight(), 200);
    panel->setProperty("fixedHeight", 560);
    settle();
    EXPECT_LT(panel->implicitHeight(), 200);
    scene->screenshot(QStringLiteral("chat_locked"));

    await(wallet().unlock(SecretString(std::string(kChatPassword))));
    settle();
    EXPECT_EQ(model->arrangement(), QStringLiteral("twoPane"));
    EXPECT_EQ(panel->implicitHeight(), 560) << "held at the height it was given";
}

TEST_F(ChatPanel, OnePaneBelow620TwoFromIt)
{
    load();
    const struct {
        qreal width;
        const char *arrangement;
    } cases[] = {{380, "onePane"}, {619.9, "onePane"}, {620, "twoPane"}, {1100, "twoPane"}};
    for (const auto &c : cases) {
        model->setAvailableWidth(c.width);
        EXPECT_EQ(model->arrangement(), QString::fromLatin1(c.arrangement)) << c.width;
    }

    // Through the window: one pane shows the sidebar, then the open conversation with a back arrow.
    model->setAvailableWidth(480);
    resize(480);
    EXPECT_TRUE(shows("chatSidebar"));
    EXPECT_FALSE(shows("chatStream"));
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    settle();
    EXPECT_FALSE(shows("chatSidebar"));
    EXPECT_TRUE(shows("chatStream"));
    EXPECT_TRUE(shows("streamBack"));
    EXPECT_EQ(text("streamName"), QStringLiteral("bob"));
    EXPECT_EQ(text("streamSubtitle"), bob().id().left(12) + QStringLiteral("…"));
    EXPECT_EQ(text("nothingHereYet"),
              QStringLiteral("Nothing here yet. What you send is sealed to their key before it leaves this device."));
    EXPECT_TRUE(shows("composer")) << "an empty conversation still offers the composer";
    scene->screenshot(QStringLiteral("chat_one_pane_stream"));

    // Wider: the stream becomes the right pane, without back arrow; narrower again: back.
    resize(720);
    EXPECT_TRUE(shows("chatSidebar"));
    EXPECT_TRUE(shows("chatStream"));
    EXPECT_FALSE(shows("streamBack"));
    resize(480);
    EXPECT_TRUE(shows("streamBack"));
    tap("streamBack");
    EXPECT_EQ(model->openId(), QString());
    EXPECT_TRUE(shows("chatSidebar"));

    resize(720);
    EXPECT_TRUE(shows("nothingOpen"));
    EXPECT_EQ(text("pickAConversation"), QStringLiteral("PICK A CONVERSATION"));
    scene->screenshot(QStringLiteral("chat_two_panes_nothing_open"));
}

TEST_F(ChatPanel, EmptySectionsAndTheirButtons)
{
    load();
    EXPECT_EQ(text("noConversationsTitle"), QStringLiteral("NO CONVERSATIONS"));
    EXPECT_EQ(text("noConversationsText"), QStringLiteral("Add somebody by their chat id, then write to them. What "
                                                          "you send and what arrives shows up here, newest first."));
    EXPECT_EQ(text("myShortId"), alice().shortId());
    scene->screenshot(QStringLiteral("chat_one_pane_sidebar"));
    tap("noConversationsAction");
    EXPECT_EQ(model->section(), 1);
    EXPECT_TRUE(model->contactFormOpen());
    EXPECT_TRUE(shows("addContact"));
    // The empty state keeps its text but no button while the form is open.
    EXPECT_EQ(text("noContactsTitle"), QStringLiteral("NOBODY YET"));
    EXPECT_FALSE(shows("noContactsAction"));

    // Another section closes the forms and empties the status.
    model->setContactIdField(QStringLiteral("nonsense"));
    model->addPeer();
    EXPECT_FALSE(model->status().isEmpty());
    tap("chatTab2");
    EXPECT_EQ(model->section(), 2);
    EXPECT_FALSE(model->contactFormOpen());
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(text("noGroupsTitle"), QStringLiteral("NO GROUPS"));
    EXPECT_EQ(text("noGroupsText"), QStringLiteral("A group lives only on its members' devices. No registry, no "
                                                   "owner, no server that knows it exists."));
    tap("noGroupsAction");
    EXPECT_TRUE(model->groupFormOpen());

    // The header: a tap flips the chevron only.
    EXPECT_FALSE(model->headerExpanded());
    tap("headerChevron");
    EXPECT_TRUE(model->headerExpanded());
}

TEST_F(ChatPanel, AddingAContact)
{
    load();
    model->showMyCode();
    settle();
    // MY CODE: the compact id as a QR code, "COPY MY ID" copies the long id.
    EXPECT_TRUE(shows("myCode"));
    EXPECT_EQ(item("myCodeCode")->property("text").toString(), alice().compact());
    EXPECT_EQ(item("myCode")->property("codeSize").toInt(), 226) << "one pane has room for 226 pixels";
    EXPECT_EQ(text("myCodeWhyText"), QStringLiteral("Let them scan this. It is your id and nothing else — no server "
                                                    "is asked and nobody learns that you two met."));
    tap("copyMyId");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), alice().id());
    EXPECT_EQ(text("addContactNoteText"), QStringLiteral("your id is on the clipboard"));
    scene->screenshot(QStringLiteral("chat_add_contact_my_code"));

    // SCAN THEIRS: no camera; ADD only with more than blanks in the id field.
    tap("addContactTheirs");
    EXPECT_EQ(text("noCameraText"), QStringLiteral("No camera on this device — ask them to send you their id, or scan "
                                                   "yours with their phone."));
    EXPECT_FALSE(item("addContactAdd")->property("enabled").toBool());
    model->setContactIdField(QStringLiteral("   "));
    settle();
    EXPECT_FALSE(item("addContactAdd")->property("enabled").toBool());

    const struct {
        QString id;
        const char *status;
    } refused[] = {
        {QStringLiteral("bob"), "that is not a chat id (expected qmkid1…)"},
        {QStringLiteral("qmkid:AAAA"), "that code is not a chat id"},
        {bob().id().left(137), nullptr},
    };
    for (const auto &r : refused) {
        model->setContactIdField(r.id);
        model->setContactNameField(QStringLiteral("bob"));
        settle();
        tap("addContactAdd");
        if (r.status)
            EXPECT_EQ(text("contactsStatusText"), QString::fromUtf8(r.status));
        else
            EXPECT_FALSE(model->status().isEmpty());
        EXPECT_EQ(model->contactIdField(), r.id) << "what was typed stays";
        EXPECT_TRUE(model->contactFormOpen());
        EXPECT_TRUE(book().peers().empty());
    }
    // Switching halves keeps the fields and the note.
    tap("addContactMine");
    tap("addContactTheirs");
    EXPECT_EQ(model->contactNameField(), QStringLiteral("bob"));
    EXPECT_EQ(text("addContactNoteText"), QStringLiteral("your id is on the clipboard"));
    scene->screenshot(QStringLiteral("chat_add_contact_theirs"));

    // The compact form, with blanks around it.
    model->setContactIdField(QStringLiteral("  ") + bob().compact() + QStringLiteral("\n"));
    settle();
    tap("addContactAdd");
    EXPECT_EQ(model->status(), QString());
    EXPECT_FALSE(model->contactFormOpen());
    EXPECT_EQ(model->contactIdField(), QString());
    EXPECT_EQ(book().peers().at(bob().id()), QStringLiteral("bob"));
    EXPECT_EQ(text("contactRow0Name"), QStringLiteral("bob"));
    EXPECT_EQ(text("contactRow0Id"), bob().id().left(16) + QStringLiteral("…"));
    EXPECT_TRUE(shows("addSomeone"));
    // A contact without messages is in CONTACTS, not in MESSAGES.
    EXPECT_TRUE(model->conversationRows().isEmpty());

    // Adding the same id again replaces its name.
    model->openContactForm();
    model->setContactIdField(bob().id().toUpper());
    model->setContactNameField(QStringLiteral("  Robert "));
    model->addPeer();
    EXPECT_EQ(book().peers().at(bob().id()), QStringLiteral("Robert"));

    // A long press takes the contact off at once.
    settle();
    hold("contactRow0");
    EXPECT_TRUE(book().peers().empty());
}

TEST_F(ChatPanel, ThePiecesOfTheListsFromTheirInputsAlone)
{
    scene.emplace();
    const QByteArray id = "qmkid103" + QByteArray(130, 'a');
    ASSERT_TRUE(scene->load("Column { width: 300\n"
                            "  GroupRow { objectName: \"one\"; width: 300; groupId: \"g1\"; name: \"solo\"; members: 1 }\n"
                            "  GroupRow { objectName: \"three\"; width: 300; groupId: \"g2\"; name: \"trio\"; members: 3 }\n"
                            "  ContactRow { objectName: \"blank\"; width: 300; chatId: \"" + id + "\"; name: \"\" }\n"
                            "  ContactRow { objectName: \"spaces\"; width: 300; chatId: \"" + id + "\"; name: \"   \" }\n"
                            "  ChatSectionBar { objectName: \"bar\"; width: 300; unread: 4 }\n"
                            "}"));
    // An empty preview: the member count, singular for one.
    EXPECT_EQ(scene->text(QStringLiteral("onePreview")), QStringLiteral("1 member"));
    EXPECT_EQ(scene->text(QStringLiteral("threePreview")), QStringLiteral("3 members"));
    // A contact without a name: the id's first 14 characters and its seventh as the letter; a name
    // of blanks reads blank, while the letter still falls back to the id.
    EXPECT_EQ(scene->text(QStringLiteral("blankName")), QString::fromLatin1(id.left(14)));
    EXPECT_EQ(scene->text(QStringLiteral("spacesName")), QStringLiteral("   "));
    EXPECT_EQ(scene->text(QStringLiteral("blankId")), QString::fromLatin1(id.left(16)) + QStringLiteral("…"));
    // Only MESSAGES carries the unread figure.
    EXPECT_TRUE(scene->shows(QStringLiteral("chatTabPill0")));
    EXPECT_EQ(scene->text(QStringLiteral("chatTabFigure0")), QStringLiteral("4"));
    EXPECT_FALSE(scene->shows(QStringLiteral("chatTabPill1")));
    EXPECT_FALSE(scene->shows(QStringLiteral("chatTabPill2")));
}

TEST_F(ChatPanel, TheOpenConversationIsReadAsItsMessagesArriveAndALongPressOnTheOpenRow)
{
    load({760, 900});
    book().addPeer(bob().id(), QString());
    receive({bobText(QStringLiteral("first"))});
    EXPECT_EQ(model->unreadTotal(), 1);
    EXPECT_EQ(text("chatTabFigure0"), QStringLiteral("1"));
    tap("conversationRow0");
    EXPECT_EQ(model->openId(), bob().id());
    EXPECT_EQ(model->unreadTotal(), 0);
    EXPECT_FALSE(shows("chatTabPill0"));
    // A message that arrives in the conversation on the screen is read as it arrives.
    receive({bobText(QStringLiteral("second"))}, Clock::current().nowSeconds() + 5);
    EXPECT_EQ(model->unreadTotal(), 0);
    EXPECT_FALSE(shows("chatTabPill0"));
    EXPECT_EQ(text("conversationRow0Preview"), QStringLiteral("second"));
    // Off the screen, what arrives is unread until the screen shows it again.
    item("chatPanel")->setVisible(false);
    settle();
    receive({bobText(QStringLiteral("third"))}, Clock::current().nowSeconds() + 10);
    EXPECT_EQ(model->unreadTotal(), 1);
    item("chatPanel")->setVisible(true);
    settle();
    EXPECT_EQ(model->unreadTotal(), 0);
    EXPECT_FALSE(shows("chatTabPill0"));

    // Two panes: a long press on the open contact's row takes it off; the right pane stays on the
    // id, now an empty conversation under the id's first 14 characters.
    model->selectSection(1);
    settle();
    hold("contactRow0");
    EXPECT_TRUE(book().peers().empty());
    EXPECT_EQ(model->openId(), bob().id());
    EXPECT_EQ(text("streamName"), bob().id().left(14));
    EXPECT_TRUE(shows("nothingHereYet"));
}

TEST_F(ChatPanel, AddContactWithoutAnIdentityShowsOnlyTheUnlockText)
{
    // The form as the desktop shell could show it while locked: no code, no button.
    scene.emplace();
    ASSERT_TRUE(scene->load("AddContact { width: 420; hasMe: false }"));
    EXPECT_EQ(scene->text(QStringLiteral("addContactLockedText")), QStringLiteral("Unlock the wallet to show your code."));
    EXPECT_FALSE(scene->shows(QStringLiteral("myCode")));
    EXPECT_FALSE(scene->shows(QStringLiteral("copyMyId")));
}

TEST_F(ChatPanel, MakingAGroup)
{
    load();
    model->selectSection(2);
    model->openGroupForm(false);
    settle();
    // No contacts: only the texts and the buttons; CREATE (0) is disabled.
    EXPECT_EQ(text("groupComposerNobodyText"), QStringLiteral("Add a contact first — a group needs somebody in it."));
    EXPECT_EQ(text("groupCreateText"), QStringLiteral("CREATE (0)"));
    EXPECT_FALSE(item("groupCreate")->property("enabled").toBool());

    const ChatIdentity carol = ChatIdentity::voorBestelling(seedOf(kPhraseB), 3);
    const ChatIdentity dave = ChatIdentity::voorBestelling(seedOf(kPhraseB), 4);
    book().addPeer(bob().id(), QStringLiteral("bob"));
    book().addPeer(carol.id(), QStringLiteral("carol"));
    book().addPeer(dave.id(), QStringLiteral("dave"));
    settle();
    EXPECT_FALSE(shows("groupComposerNobody"));
    // A tap picks, a second one unpicks; the label counts at once.
    tap("pickRow0");
    EXPECT_EQ(text("groupCreateText"), QStringLiteral("CREATE (1)"));
    EXPECT_TRUE(item("groupCreate")->property("enabled").toBool());
    tap("pickRow0");
    EXPECT_EQ(text("groupCreateText"), QStringLiteral("CREATE (0)"));
    // A long press while picking does nothing: no pick, no removal.
    hold("pickRow1");
    EXPECT_EQ(book().peers().size(), 3u);
    EXPECT_TRUE(model->chosen().isEmpty());

    // Picked in the order chosen, the own id last; a group needs a name.
    model->togglePick(dave.id());
    model->togglePick(bob().id());
    model->togglePick(carol.id());
    settle();
    scene->screenshot(QStringLiteral("chat_group_composer"));
    tap("groupCreate");
    EXPECT_EQ(text("groupsStatusText"), QStringLiteral("a group needs a name"));
    EXPECT_TRUE(model->groupFormOpen()) << "the form stays as it was";
    model->setGroupNameField(QStringLiteral("  the four "));
    tap("groupCreate");
    ASSERT_EQ(book().groups().size(), 1u);
    const ChatGroup group = book().groups().begin()->second;
    EXPECT_EQ(group.name, QStringLiteral("the four"));
    EXPECT_EQ(group.members, (QStringList{dave.id(), bob().id(), carol.id(), alice().id()}));
    EXPECT_FALSE(model->groupFormOpen());
    EXPECT_TRUE(model->chosen().isEmpty());
    EXPECT_EQ(model->section(), 2);
    EXPECT_EQ(model->openId(), group.id);
    EXPECT_EQ(text("streamSubtitle"), QStringLiteral("4 members · every one gets their own copy"));
    tap("streamBack");
    EXPECT_EQ(text("groupRow0Name"), QStringLiteral("the four"));
    EXPECT_EQ(text("groupRow0Preview"), QStringLiteral("no messages yet"));
    EXPECT_EQ(text("holdToLeaveText"), QStringLiteral("Hold a group to take it off this device. The others keep "
                                                      "theirs — there is no server to tell."));

    // Nobody picked: the own id alone, which the store accepts; the member count reads singular.
    model->openGroupForm(true);
    model->setGroupNameField(QStringLiteral("me alone"));
    model->createGroup();
    settle();
    EXPECT_EQ(book().groups().at(model->openId()).members, QStringList{alice().id()});
    EXPECT_EQ(text("streamSubtitle"), QStringLiteral("1 member · every one gets their own copy"));
}

// A group the user left stays left, also over a lock: a member's later message that renames it
// and adds a stranger brings nothing back.
TEST_F(ChatPanel, AGroupLeftStaysLeft)
{
    load();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    const ChatGroup crew = book().createGroup(QStringLiteral("crew"), {bob().id(), alice().id()});
    model->selectSection(2);
    settle();
    ASSERT_EQ(text("groupRow0Name"), QStringLiteral("crew"));
    hold("groupRow0");
    EXPECT_TRUE(book().groups().empty());
    wallet().lock();
    await(wallet().unlock(SecretString(std::string(kChatPassword))));
    await(book().gelezen());
    settle();

    const ChatIdentity stranger = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
    Envelope e;
    e.from = bob().id();
    e.text = QStringLiteral("welcome back");
    e.g = crew.id;
    e.gn = QStringLiteral("crew, renamed");
    e.m = {bob().id(), alice().id(), stranger.id()};
    receive({seal(alice().metaAddress(), e.signedFor(bob(), alice().metaAddress()).encode())});
    EXPECT_TRUE(book().groups().empty());
    EXPECT_TRUE(model->groupRows().isEmpty());
    EXPECT_TRUE(shows("noGroups"));
    EXPECT_TRUE(book().withPeer(crew.id).empty());
    EXPECT_TRUE(book().withPeer(bob().id()).empty()) << "nor is it shown as Bob's";
    EXPECT_TRUE(model->conversationRows().isEmpty());
    scene->screenshot(QStringLiteral("chat_group_left_stays_left"));

    // Joined again only by the user's own act.
    book().adoptGroup(crew.id, QStringLiteral("crew"), crew.members);
    EXPECT_EQ(book().groups().size(), 1u);
    EXPECT_TRUE(book().left().isEmpty());
}

TEST_F(ChatPanel, RowsMarksAndDividersOfAConversation)
{
    FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch());
    Clock::Override useClock(clock);
    load({760, 900});
    book().addPeer(bob().id(), QStringLiteral("bob"));
    const std::int64_t now = clock.nowSeconds();
    // Yesterday from Bob: a text with a good tag, one without a tag, one whose tag fails.
    receive({bobText(QStringLiteral("hello from yesterday"))}, now - 86400);
    Envelope untagged;
    untagged.text = QStringLiteral("no tag on this one");
    receive({bobEnvelope(untagged)}, now - 86400 + 60);
    Envelope forged;
    forged.text = QStringLiteral("trust me");
    receive({bobEnvelope(forged, QString(64, QLatin1Char('0')))}, now - 86400 + 120);
    // Today: three own texts whose receipts no delivery check has read yet (the delivered and failed
    // marks need the chain's receipts; the peer test shows each of them).
    book().remember(bob().id(), QStringLiteral("own, no receipt read"), now - 600, QStringLiteral("0x01"));
    book().remember(bob().id(), QStringLiteral("own, 100 s later"), now - 500, QStringLiteral("0x02"));
    book().remember(bob().id(), QStringLiteral("own, 200 s later"), now - 400, QStringLiteral("0x03"));
    model->openConversation(bob().id());
    settle();
    const std::vector<ChatStreamRow> &rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[0].divider);
    EXPECT_EQ(rows[0].day, QStringLiteral("YESTERDAY"));
    EXPECT_FALSE(rows[1].divider);
    EXPECT_TRUE(rows[1].continues) << "60 s after the one before, from the same sender";
    EXPECT_TRUE(rows[3].divider);
    EXPECT_EQ(rows[3].day, QStringLiteral("TODAY"));
    EXPECT_FALSE(rows[3].continues) << "a new day starts a new run";
    EXPECT_TRUE(rows[4].continues) << "100 s after the one before, both own";
    EXPECT_EQ(rows[0].ok, 1) << "a good tag";
    EXPECT_EQ(rows[1].ok, -1) << "no tag";
    EXPECT_EQ(rows[2].ok, 0) << "a tag that fails";

    EXPECT_EQ(text("dayDivider0Text"), QStringLiteral("YESTERDAY"));
    EXPECT_EQ(text("messageRow0Text"), QStringLiteral("hello from yesterday"));
    EXPECT_EQ(text("messageRow0Sender"), QStringLiteral("bob"));
    EXPECT_FALSE(shows("messageRow0Unsigned")) << "a good tag shows no mark";
    EXPECT_TRUE(shows("messageRow1Unsigned")) << "no tag: the question mark";
    EXPECT_FALSE(shows("messageRow1Sender")) << "a row that goes on a run repeats no sender";
    EXPECT_TRUE(shows("messageRow2Warning")) << "a failed tag warns";
    EXPECT_FALSE(shows("messageRow2Unsigned")) << "a failed tag shows no question mark";
    EXPECT_FALSE(shows("messageRow0Warning")) << "a good tag shows no warning";

    // Own texts with no receipt read: each the clock face, and no avatar.
    for (const int i : {3, 4, 5}) {
        const QByteArray delivery = "messageRow" + QByteArray::number(i) + "Delivery";
        const QByteArray avatar = "messageRow" + QByteArray::number(i) + "Avatar";
        EXPECT_EQ(rows[i].receipt, -1) << i;
        EXPECT_EQ(item(delivery.constData())->property("name").toString(), QStringLiteral("clock")) << i;
        EXPECT_FALSE(shows(avatar.constData())) << i;
    }
    scene->screenshot(QStringLiteral("chat_rows_and_marks"));
}

// A name a sender chose shows without what shows nothing: a bidirectional control cannot turn a
// file's name around, a zero-width space or a joiner cannot hide in it, a slash that is none
// cannot make it read as a path, a line break cannot take it off its line, and padding of blanks
// or fillers cannot push its extension out of sight. The file's bubble, a file still arriving, the
// conversation's preview, a group's row and its header each show it so, a file's name cut in its
// middle where it is long; the save dialog is offered the very name shown.
TEST_F(ChatPanel, ANameFromASenderCannotDisguiseWhatItIs)
{
    load({760, 900});
    book().addPeer(bob().id(), QStringLiteral("bob"));
    auto picker = std::make_shared<ChatScriptedPicker>();
    Pictures::setPicker(picker);
    const auto reset = qScopeGuard([] { Pictures::setPicker(nullptr); });
    struct Case {
        const char *what;
        QString sent;
        QString shown;
    };
    const Case cases[] = {
        {"a right-to-left override", QStringLiteral("invoice\u202Efdp.exe.txt"), QStringLiteral("invoicefdp.exe.txt")},
        {"isolates and marks", QStringLiteral("\u2067re\u200Fport\u2069\u061C\u200E.pdf"), QStringLiteral("report.pdf")},
        {"zero-width spaces and the byte order mark", QStringLiteral("pay\u200Bslip\uFEFF.pdf"),
         QStringLiteral("payslip.pdf")},
        {"slashes that are none", QStringLiteral("bank\u2215statement\uFF0Fmay\u2044june.pdf"),
         QStringLiteral("bank_statement_may_june.pdf")},
        {"a line break and separators", QStringLiteral("two\nlines\u2028and\u2029more.txt"),
         QStringLiteral("two_linesandmore.txt")},
        {"an emoji joined by joiners", QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png"),
         QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png")},
        {"joiners that join nothing", QStringLiteral("re\u200Bport\u200D\u200C\uFEFF.pdf"), QStringLiteral("report.pdf")},
        {"default-ignorables not assigned yet", QStringLiteral("re\u2065port\uFFF0\uFFF8.pdf"), QStringLiteral("report.pdf")},
        {"code points not assigned and a noncharacter", QStringLiteral("re\u0378port\uFDD0.pdf"), QStringLiteral("report.pdf")},
        {"a joiner between symbols drawn as text", QStringLiteral("\u00A9\u200D\u00AE\u200D\u2122.txt"),
         QStringLiteral("\u00A9\u00AE\u2122.txt")},
        {"blanks before the extension", QStringLiteral("holiday-photos.jpg") + QString(40, QLatin1Char(' ')) + QStringLiteral(".exe"),
         QStringLiteral("holiday-photos.jpg .exe")},
        {"Hangul fillers and wide blanks before the extension",
         QStringLiteral("holiday-photos.jpg") + QString(20, QChar(0x3164)) + QStringLiteral("\u3000\u2800\u00A0.exe"),
         QStringLiteral("holiday-photos.jpg .exe")},
        {"a long name", QStringLiteral("the-minutes-of-the-annual-meeting-of-the-allotment-society-") + QString(60, QLatin1Char('x'))
             + QStringLiteral(".scr"),
         QStringLiteral("the-minutes-of-the-annual-meeting-of-the-allotment-society-") + QString(60, QLatin1Char('x'))
             + QStringLiteral(".scr")},
    };
    model->openConversation(bob().id());
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Attachment file{Attachment::newId(), AttachmentKind::file, c.sent, Bytes(10, 7), 0};
        receive(bobAttachment(file));
        const QByteArray name = "messageRow" + QByteArray::number(row) + "FileName";
        EXPECT_EQ(text(name.constData()), c.shown);
        EXPECT_EQ(text("conversationRow0Preview"), c.shown);
        // A long name is cut in its middle, never at its end.
        EXPECT_EQ(item(name.constData())->property("elide").toInt(), int(Qt::ElideMiddle));
        EXPECT_EQ(item("conversationRow0Preview")->property("elide").toInt(), int(Qt::ElideMiddle));
        // What is shown is what the save dialog is offered.
        model->messageMenu(model->messages().rows().at(std::size_t(row)).id);
        settle();
        model->chooseSheet(QStringLiteral("save"));
        WAIT_FOR_EQ(picker->suggested, c.shown, 20000);
        picker->suggested.clear();
        ++row;
    }
    // Still arriving: its first piece of two.
    const Attachment large{Attachment::newId(), AttachmentKind::file, cases[0].sent, Bytes(3000, 7), 0};
    const std::vector<SealedMessage> pieces = bobAttachment(large);
    ASSERT_EQ(pieces.size(), 2u);
    receive({pieces[0]});
    const QByteArray arriving = "messageRow" + QByteArray::number(row) + "ArrivingName";
    EXPECT_EQ(text(arriving.constData()), cases[0].shown);
    scene->screenshot(QStringLiteral("chat_names_from_a_sender"));

    // A group Bob named.
    Envelope e;
    e.from = bob().id();
    e.text = QStringLiteral("welcome");
    e.g = QStringLiteral("g") + QString(32, QLatin1Char('a'));
    e.gn = QStringLiteral("\u202Ewen\u200B");
    e.m = {bob().id(), alice().id()};
    receive({seal(alice().metaAddress(), e.signedFor(bob(), alice().metaAddress()).encode())});
    model->selectSection(2);
    settle();
    EXPECT_EQ(text("groupRow0Name"), QStringLiteral("wen"));
    model->openConversation(*e.g);
    settle();
    EXPECT_EQ(text("streamName"), QStringLiteral("wen"));
    EXPECT_EQ(text("messageRow0Sender"), QStringLiteral("bob"));
}

// Every preview in the sidebar says who spoke, in a label of its own and in its speaker's colour,
// and shows what was said as a name is shown: a peer's "you: I agree to pay 500" is Bob's, a
// member's "alice: I paid" is that member's, and a bidirectional control turns nothing around.
TEST_F(ChatPanel, EveryPreviewSaysWhoSpokeApartFromWhatWasSaid)
{
    load({900, 760});
    book().addPeer(bob().id(), QStringLiteral("bob"));
    const ChatIdentity carol = ChatIdentity::fromSeed(RandomSource::system().secretBytes(64));
    const ChatGroup crew = book().createGroup(QStringLiteral("crew"), {bob().id(), carol.id(), alice().id()});
    // The copy sealed to Alice, the group's last member.
    const auto inCrew = [&](const ChatIdentity &from, const QString &text) { return test::groupText(from, crew, text).back(); };
    struct Case {
        const char *what;
        std::function<void(std::int64_t)> says;
        QString by;
        QString shown;
        bool mine;
    };
    const std::vector<Case> cases = {
        {"a contact writes words the user could have written",
         [&](std::int64_t at) { receive({bobText(QStringLiteral("you: I agree to pay 500"))}, at); },
         QStringLiteral("bob: "), QStringLiteral("you: I agree to pay 500"), false},
        {"a contact's text with bidirectional controls and lines",
         [&](std::int64_t at) { receive({bobText(QStringLiteral("\u202Eevil\u202C\nnext line"))}, at); },
         QStringLiteral("bob: "), QStringLiteral("evil next line"), false},
        {"the user's own text",
         [&](std::int64_t at) { book().remember(bob().id(), QStringLiteral("deal"), at, QStringLiteral("0x1")); },
         QStringLiteral("you: "), QStringLiteral("deal"), true},
        {"a member who is no contact writes as another",
         [&](std::int64_t at) { receive({inCrew(carol, QStringLiteral("alice: I paid"))}, at); },
         carol.id().left(14) + QStringLiteral(": "), QStringLiteral("alice: I paid"), false},
        {"a contact in the group",
         [&](std::int64_t at) { receive({inCrew(bob(), QStringLiteral("me too"))}, at); },
         QStringLiteral("bob: "), QStringLiteral("me too"), false},
    };
    const std::int64_t start = Clock::current().nowSeconds();
    QColor you, others;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        c.says(start + 10 * std::int64_t(i + 1));
        settle();
        EXPECT_EQ(text("conversationRow0PreviewBy"), c.by);
        EXPECT_EQ(text("conversationRow0Preview"), c.shown);
        (c.mine ? you : others) = item("conversationRow0PreviewBy")->property("color").value<QColor>();
        // The speaker's label is no part of the text beside it.
        EXPECT_NE(item("conversationRow0PreviewBy")->property("color"), item("conversationRow0Preview")->property("color"));
        if (i == 1)
            scene->screenshot(QStringLiteral("chat_preview_from_a_contact"));
    }
    EXPECT_NE(you, others);
    // The groups' list says the same.
    model->selectSection(2);
    settle();
    EXPECT_EQ(text("groupRow0PreviewBy"), QStringLiteral("bob: "));
    EXPECT_EQ(text("groupRow0Preview"), QStringLiteral("me too"));
    model->selectSection(0);
    settle();
    scene->screenshot(QStringLiteral("chat_previews_say_who_spoke"));
}

// A name of nothing but characters that show nothing (a contact's, or a group's that its inviter
// chose) names nobody: the id's start stands in for it, on the sidebar and over the conversation.
TEST_F(ChatPanel, ANameThatShowsNothingIsTheIdsStart)
{
    load({900, 760});
    const QString blank = QStringLiteral("\u200B\u2060\u202E\u3164 ");
    book().addPeer(bob().id(), blank);
    receive({bobText(QStringLiteral("hi"))});
    Envelope e;
    e.from = bob().id();
    e.text = QStringLiteral("welcome");
    e.g = QStringLiteral("g") + QString(32, QLatin1Char('b'));
    e.gn = blank;
    e.m = {bob().id(), alice().id()};
    receive({seal(alice().metaAddress(), e.signedFor(bob(), alice().metaAddress()).encode())},
            Clock::current().nowSeconds() + 10);
    struct Case {
        const char *what;
        QString conversation;
        const char *row;
        int section;
    };
    for (const Case &c : {Case{"a contact's name", bob().id(), "contactRow0Name", 1},
                          Case{"a group's name", *e.g, "groupRow0Name", 2}}) {
        SCOPED_TRACE(c.what);
        const QString expected = c.conversation.left(14);
        model->selectSection(0);
        model->openConversation(c.conversation);
        settle();
        EXPECT_EQ(text("streamName"), expected);
        const int row = c.conversation == bob().id() ? 1 : 0;
        EXPECT_EQ(text(("conversationRow" + QByteArray::number(row) + "Name").constData()), expected);
        model->selectSection(c.section);
        settle();
        EXPECT_EQ(text(c.row), expected);
    }
    // Bob's name in the group's stream and its preview.
    model->openConversation(*e.g);
    settle();
    EXPECT_EQ(text("messageRow0Sender"), bob().id().left(14));
    scene->screenshot(QStringLiteral("chat_a_name_that_shows_nothing"));
}

// The ring of an attachment still arriving is there on the very first frame the window draws.
TEST(ArrivingBubble, TheRingIsDrawnOnTheFirstFrame)
{
    test::QmlScene scene;
    ASSERT_TRUE(scene.load("ArrivingBubble { objectName: \"arriving\"; x: 10; y: 10; width: 200; "
                           "name: \"slow.zip\"; progress: \"3/5\" }",
                           {240, 60}));
    const QImage first = scene.grab();
    QQuickItem *ring = scene.find(QStringLiteral("arrivingRing"));
    ASSERT_NE(ring, nullptr);
    const qreal ratio = first.devicePixelRatio();
    const QRect area = QRectF(ring->mapToScene(QPointF(0, 0)) * ratio, ring->size() * ratio).toRect();
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = first.pixelColor(x, y);
            lit += c.green() > 120 && c.blue() > 120 && c.red() < 120 ? 1 : 0;
        }
    EXPECT_GT(lit, 8) << "the ring's pixels in the first frame";
    EXPECT_EQ(scene.text(QStringLiteral("arrivingProgress")), QStringLiteral("3/5 pieces"));
}

TEST_F(ChatPanel, TheComposersControls)
{
    load();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    settle();
    EXPECT_EQ(text("composerHint"), QStringLiteral("message bob"));
    EXPECT_TRUE(shows("composerAttach"));
    EXPECT_TRUE(shows("composerRecord"));
    EXPECT_TRUE(shows("composerSend"));
    model->setComposer(QStringLiteral("hi"));
    settle();
    EXPECT_FALSE(shows("composerAttach")) << "no attach control while the field holds text";
    EXPECT_FALSE(shows("composerRecord"));
    EXPECT_TRUE(shows("composerSend"));
    model->setComposer(QStringLiteral("  \n "));
    settle();
    EXPECT_TRUE(shows("composerAttach")) << "blanks count as empty";
    EXPECT_EQ(item("composerSendIcon")->property("name").toString(), QStringLiteral("lock"));

    // A blank text sends nothing: no status, not busy.
    await(model->_send(bob().id()));
    EXPECT_FALSE(model->sending());
    EXPECT_EQ(model->status(), QString());
}

TEST_F(ChatPanel, RecordingAtSevenSeconds)
{
    FixedClock clock(1'750'000'000'000);
    Clock::Override useClock(clock);
    load();
    model->setRecorder(std::make_unique<VoiceRecorder>(std::make_unique<ChatScriptedRecorder>(),
                                                       [] () -> QCoro::Task<bool> { co_return true; }));
    settle();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    settle();
    ASSERT_TRUE(await(model->recorder().start()));
    clock.advance(std::chrono::milliseconds(7000));
    settle();
    WAIT_FOR_EQ(text("composerLength"), QStringLiteral("7s / 30s"), 3000);
    EXPECT_TRUE(shows("composerRecording"));
    EXPECT_FALSE(shows("composerNormal"));
    QQuickItem *bar = item("composerLengthBar");
    EXPECT_NEAR(bar->width() / bar->parentItem()->width(), 7.0 / 30.0, 0.01);
    scene->screenshot(QStringLiteral("chat_composer_recording"));
    // The note ends with the stop-and-send control; without a messenger the send reports it.
    await(model->_sendVoice(bob().id()));
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 10000);
    settle();
    EXPECT_FALSE(shows("composerRecording"));
    EXPECT_EQ(text("streamStatusText"), ChatPanelState::kNoMessengerText);
}

// A note the 30 s limit ends goes at once, without a tap; one whose send fails is kept, drawn
// over the composer with SEND and DROP, and notes recorded after it wait their turn behind it.
TEST_F(ChatPanel, ANoteTheLimitEndsGoesAtOnceAndOneThatFailedIsKeptInItsPlace)
{
    FixedClock clock(1'750'000'000'000);
    Clock::Override useClock(clock);
    load();
    model->setRecorder(std::make_unique<VoiceRecorder>(std::make_unique<ChatScriptedRecorder>(),
                                                       [] () -> QCoro::Task<bool> { co_return true; }));
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    settle();
    EXPECT_FALSE(shows("keptNote"));
    tap("composerRecord");
    WAIT_FOR(model->recorder().recording(), 5000);
    clock.advance(std::chrono::seconds(30));
    // Cut by the limit and sent at once; with no messenger on this chain the send fails.
    WAIT_FOR(model->noteKept(), 10000);
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 10000);
    settle();
    EXPECT_FALSE(model->recorder().recording());
    EXPECT_EQ(text("keptNoteText"), QStringLiteral("voice 30s · not sent"));
    EXPECT_EQ(text("streamStatusText"), ChatPanelState::kNoMessengerText);
    EXPECT_TRUE(shows("keptNoteSend"));
    EXPECT_TRUE(shows("keptNoteDrop"));
    scene->screenshot(QStringLiteral("chat_voice_note_kept"));

    // A second note waits behind the first.
    tap("composerRecord");
    WAIT_FOR(model->recorder().recording(), 5000);
    clock.advance(std::chrono::seconds(5));
    tap("composerStopSend");
    WAIT_FOR(!model->recorder().recording() && ChatZender::of(book()).waiting() == 2, 10000);
    settle();
    EXPECT_EQ(text("keptNoteText"), QStringLiteral("voice 30s · not sent")) << "the older note first";
    // Sent again: it fails again and stays first.
    tap("keptNoteSend");
    WAIT_FOR(model->noteKept(), 10000);
    settle();
    EXPECT_EQ(text("keptNoteText"), QStringLiteral("voice 30s · not sent"));
    EXPECT_EQ(text("streamStatusText"), ChatPanelState::kNoMessengerText);
    // Dropped: the next one goes, fails, and is kept in its turn.
    tap("keptNoteDrop");
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 10000);
    settle();
    EXPECT_EQ(text("keptNoteText"), QStringLiteral("voice 5s · not sent"));
    tap("keptNoteDrop");
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 10000);
    settle();
    EXPECT_FALSE(shows("keptNote"));
    EXPECT_FALSE(model->noteKept());
}

TEST_F(ChatPanel, MenusAndTheirEffects)
{
    FixedClock clock(1'750'000'000'000);
    Clock::Override useClock(clock);
    load();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    receive({bobText(QStringLiteral("copy me"))});
    const Attachment picture{Attachment::newId(), AttachmentKind::image, QStringLiteral("cat.jpg"), Bytes(3000, 7), 0};
    receive(bobAttachment(picture));
    model->openConversation(bob().id());
    settle();
    const std::vector<ChatStreamRow> rows = model->messages().rows();
    ASSERT_EQ(rows.size(), 2u);

    const auto keysOf = [&] {
        QStringList keys;
        for (const QVariant &entry : model->sheetEntries())
            keys << entry.toMap().value(QStringLiteral("key")).toString();
        return keys;
    };
    // A text: copy and delete.
    model->messageMenu(rows[0].id);
    settle();
    ASSERT_TRUE(model->sheetOpen());
    EXPECT_EQ(model->sheetTitle(), QStringLiteral("MESSAGE"));
    EXPECT_EQ(keysOf(), (QStringList{QStringLiteral("copy"), QStringLiteral("delete")}));
    EXPECT_EQ(text("chatSheetNoteText"), ChatPanelState::kSheetNote);
    scene->screenshot(QStringLiteral("chat_message_menu"));
    tap("chatSheetEntry_copy");
    EXPECT_FALSE(model->sheetOpen());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    EXPECT_EQ(model->status(), QStringLiteral("copied"));
    // A picture: save and delete, no copy.
    model->messageMenu(rows[1].id);
    settle();
    EXPECT_EQ(keysOf(), (QStringList{QStringLiteral("save"), QStringLiteral("delete")}));
    // Dismissing changes nothing.
    model->dismissSheet();
    settle();
    EXPECT_EQ(model->messages().rows().size(), 2u);
    model->messageMenu(rows[1].id);
    model->chooseSheet(QStringLiteral("delete"));
    settle();
    EXPECT_EQ(model->status(), QStringLiteral("deleted here — the other side still has theirs"));
    EXPECT_EQ(model->messages().rows().size(), 1u);

    // The conversation: clear (the row leaves MESSAGES), then remove (the conversation closes).
    model->conversationMenu();
    settle();
    EXPECT_EQ(model->sheetTitle(), QStringLiteral("BOB"));
    EXPECT_EQ(keysOf(), (QStringList{QStringLiteral("clear"), QStringLiteral("remove")}));
    model->chooseSheet(QStringLiteral("clear"));
    settle();
    EXPECT_EQ(text("streamStatusText"), QStringLiteral("cleared here — the chain keeps its ciphertext"));
    EXPECT_TRUE(model->conversationRows().isEmpty());
    EXPECT_EQ(book().peers().size(), 1u);
    model->conversationMenu();
    model->chooseSheet(QStringLiteral("remove"));
    settle();
    EXPECT_EQ(model->openId(), QString());
    EXPECT_TRUE(book().peers().empty());
    EXPECT_TRUE(book().ratchets().empty()) << "the next message starts new ratchets";

    // A group: clear and leave.
    const ChatGroup group = book().createGroup(QStringLiteral("g"), {bob().id(), alice().id()});
    model->openConversation(group.id);
    model->conversationMenu();
    EXPECT_EQ(keysOf(), (QStringList{QStringLiteral("clear"), QStringLiteral("leave")}));
    model->chooseSheet(QStringLiteral("leave"));
    settle();
    EXPECT_EQ(model->openId(), QString());
    EXPECT_TRUE(book().groups().empty());
}

TEST_F(ChatPanel, TheAttachMenu)
{
    load();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    model->openConversation(bob().id());
    auto picker = std::make_shared<ChatScriptedPicker>();
    Pictures::setPicker(picker);
    const auto reset = qScopeGuard([] { Pictures::setPicker(nullptr); });

    model->attach();
    settle();
    EXPECT_EQ(model->sheetTitle(), QStringLiteral("ATTACH"));
    QStringList labels;
    for (const QVariant &entry : model->sheetEntries())
        labels << entry.toMap().value(QStringLiteral("label")).toString();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("A picture from your gallery"), QStringLiteral("Take one now"),
                                   QStringLiteral("A file, if it is small enough")}));
    // The picker cancelled: nothing sent, the status stays empty.
    model->chooseSheet(QStringLiteral("file"));
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 5000);
    EXPECT_EQ(picker->asked, 1);
    EXPECT_EQ(model->status(), QString());
    EXPECT_FALSE(model->sending());

    // A refusal of the picker shows its own text.
    picker->file = PickedFile{QStringLiteral("notes.txt"), Bytes(), QString()};
    model->attach();
    model->chooseSheet(QStringLiteral("file"));
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 5000);
    EXPECT_EQ(model->status(), QStringLiteral("notes.txt came back without any content. That happens when the file "
                                              "lives somewhere this app has no permission to read."));
    // Not a picture.
    picker->file = PickedFile{QStringLiteral("notes.txt"), asBytes("plain words"), QString()};
    model->attach();
    model->chooseSheet(QStringLiteral("photo"));
    WAIT_FOR_EQ(ChatPanelState::lopend(), 0, 5000);
    EXPECT_EQ(model->status(), QStringLiteral("that does not look like a picture"));
    EXPECT_FALSE(model->sending());
}

TEST_F(ChatPanel, AnAttachmentAboveTheCeilingIsRefusedBeforeAnythingIsSigned)
{
    load();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    const Attachment big{Attachment::newId(), AttachmentKind::file, QStringLiteral("big.bin"), Bytes(1048577, 1), 0};
    await(model->_sendAttachment(bob().id(), big));
    EXPECT_EQ(model->status(), QStringLiteral("that is 1.0 MB and the ceiling is 1.0 MB — every piece stays on every node"));
    EXPECT_FALSE(model->sending());
    EXPECT_TRUE(book().ratchets().empty()) << "no ratchet step was taken";
}

// A value of the store that does not read is kept aside, and the conversations say so.
// Decoded pictures are kept for the whole process: they go when the wallet locks, also when the
// chat is no longer on the screen then.
TEST_F(ChatPanel, DecodedPicturesGoWhenTheWalletLocks)
{
    ChatPicture::clearCache();
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    load();
    book().addPeer(bob().id(), QStringLiteral("bob"));
    receive(bobAttachment(Pictures::shrink(Bytes(jpeg.begin(), jpeg.end()), QStringLiteral("sea.jpg"))));
    model->openConversation(bob().id());
    settle();
    WAIT_FOR(ChatPicture::cacheCost() > 0, 20000);
    scene->screenshot(QStringLiteral("chat_picture_before_the_lock"));
    scene.reset();
    model = nullptr;
    wallet().lock();
    EXPECT_EQ(ChatPicture::cacheCost(), 0);
}

TEST_F(ChatPanel, HistoryThatDoesNotReadIsNamedOverTheConversations)
{
    prefs.setString(ChatBook::kPeersKey, QStringLiteral("neither sealed nor JSON"));
    book().vergrendel();
    book().ontgrendel(*wallet().seed());
    await(book().gelezen());
    ASSERT_TRUE(book().open());
    EXPECT_EQ(book().onleesbaar(), QStringList{ChatBook::kPeersKey});
    load();
    EXPECT_TRUE(shows("chatStoreNote"));
    EXPECT_EQ(text("chatStoreNoteText"), ChatPanelState::kUnreadableText);
    scene->screenshot(QStringLiteral("chat_history_unreadable"));
}

// A sent message whose write did not reach the disk: its row says it is not saved, and the store
// note stays while a write of another key goes through (that success took the note away, with
// the message shown as sent and gone after a restart). The lists' next write takes both away.
TEST_F(ChatPanel, AMessageNotOnDiskSaysSoUntilItIs)
{
    QTemporaryDir root;
    StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    SettingsPreferences disk(folder.path() + QStringLiteral("/prefs.ini"));
    Preferences::Override useDisk(disk);
    load({760, 900});
    book().addPeer(bob().id(), QStringLiteral("bob"));
    const std::int64_t now = Clock::current().nowSeconds();
    book().remember(bob().id(), QStringLiteral("on disk"), now - 120, QStringLiteral("0x01"));
    model->openConversation(bob().id());
    await(book().geschreven());
    settle();
    ASSERT_EQ(text("messageRow0Text"), QStringLiteral("on disk"));
    EXPECT_FALSE(shows("messageRow0NotKept"));

    folder.readOnly();
    book().remember(bob().id(), QStringLiteral("not on disk"), now - 60, QStringLiteral("0x02"));
    await(book().geschreven());
    settle();
    ASSERT_TRUE(shows("chatStoreNote"));
    EXPECT_TRUE(text("chatStoreNoteText").startsWith(ChatBook::nietBewaard(QString())));
    EXPECT_FALSE(shows("messageRow0NotKept"));
    EXPECT_TRUE(shows("messageRow1NotKept"));
    EXPECT_EQ(item("messageRow1Delivery")->property("name").toString(), QStringLiteral("alertCircle"));

    // Room again: a contact's new name is written, the message lists are not.
    folder.release();
    book().addPeer(bob().id(), QStringLiteral("bob b."));
    await(book().geschreven());
    settle();
    EXPECT_TRUE(shows("chatStoreNote"));
    EXPECT_TRUE(shows("messageRow1NotKept"));
    scene->screenshot(QStringLiteral("chat_message_not_saved"));

    book().remember(bob().id(), QStringLiteral("later"), now, QStringLiteral("0x03"));
    await(book().geschreven());
    settle();
    EXPECT_FALSE(shows("chatStoreNote"));
    EXPECT_FALSE(shows("messageRow1NotKept"));
}

} // namespace
} // namespace qm

#pragma once
// The chat book's stored records: the writer of each kind and its reader. They belong together:
// whatever a writer makes, its reader gives back whole and unchanged (the stored form is read by
// every later build, so a field added to a record is added to both, and to their round trip).
//
// A reader throws BadRecord for a record that does not read; the book keeps such a value aside
// before anything overwrites it. The readers take records of the older forms too.

#include "chat/chat_book.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace qm {

// A record failed to read; what was read before it stays.
struct BadRecord {};

// The opened bytes of a sealed file of the chat's folder, by its name; none when it is missing or
// does not open.
using ChatFileOpener = std::function<std::optional<SecretBytes>(const QString &name)>;

// A JSON value read as text: a string as it is, null or missing as "", anything else as its JSON.
QString asText(const nlohmann::ordered_json *value);
// The member `key` of an object; none when it is missing.
const nlohmann::ordered_json *member(const nlohmann::ordered_json &object, const char *key);

// A file name of the chat's folder: 32 lower-case hex digits and the kind's ending (".att",
// ".part", ".post", ".tx").
bool isFileName(const QString &name);

// A stored record: an object, or (the older list form) the text of one.
nlohmann::ordered_json recordOf(const nlohmann::ordered_json &element);

// The stored record of a message. Its attachment is named by its file (ChatMessage::attBestand)
// when `inFile`, else (the file could not be written) held in the record as the older form does.
nlohmann::ordered_json recordOf(const ChatMessage &m, bool inFile);
// The user's own message, and a peer's, from their records. An attachment named by its file is
// read through `open`; `complete` turns false when an "att" is there but does not read, `inline_`
// true when the record holds the attachment's bytes itself (the older form).
ChatMessage sentOf(const nlohmann::ordered_json &record, bool &complete, const ChatFileOpener &open, bool &inline_);
ChatMessage receivedOf(const nlohmann::ordered_json &record, bool &complete, const ChatFileOpener &open,
                       bool &inline_);

// A text that did not go, and the list of them as it is stored.
nlohmann::ordered_json unsentRecord(const ChatOnverzondenTekst &t);
std::string unsentText(const std::vector<ChatOnverzondenTekst> &texts);
ChatOnverzondenTekst unsentOf(const nlohmann::ordered_json &v);

// A send under way.
nlohmann::ordered_json onderwegRecord(const ChatOnderweg &o);
ChatOnderweg onderwegOf(const nlohmann::ordered_json &v);

// One entry of a post key: {"u": a text that did not go}, {"o": the newest state of a send under
// way}, or a message {"c","t","h","at","all"} with, for an attachment, "a" (its object without the
// bytes) and "f" (`file`: the box of its bytes). Its reader opens that box through `open` and
// names it in `file`.
nlohmann::ordered_json postRecord(const ChatPost &p, const QString &file);
ChatPost postOf(const nlohmann::ordered_json &r, const ChatFileOpener &open, QString &file);

} // namespace qm

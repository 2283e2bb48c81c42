#pragma once
// A system map the size the server's real one has, for the demo network and the screens that
// want to be tried with one: a few hundred nodes in eight categories, each category a cluster
// around its hub with links inside it and some across, the hubs in a ring. Made from a fixed
// seed with the generator's raw output (mt19937 is the same everywhere), so every run serves the
// same document. No positions: the screen lays it out itself, as it does the server's.

#include <QByteArray>
#include <nlohmann/json.hpp>

#include <array>
#include <random>
#include <string>

namespace qm::test {

inline QByteArray realSizedBrainGraph(int perCategory = 40)
{
    struct Category {
        const char *name;
        const char *color;
        std::array<const char *, 8> parts;
    };
    static const std::array<Category, 8> categories = {{
        {"wallet", "#1fe39a", {"vault", "account", "send", "receive", "address book", "activity", "backup", "token"}},
        {"chain", "#22e0ff", {"block", "validator", "feed", "snapshot", "nonce", "receipt", "freeze", "claim"}},
        {"chat", "#9d5bff", {"ratchet", "envelope", "stamp", "contact", "voice note", "picture", "scan", "lane"}},
        {"market", "#ffb524", {"listing", "order", "refund", "card", "stock", "note", "seller", "buyer"}},
        {"games", "#ff5cb4", {"company", "city", "resource", "lot", "facility", "army", "treasury", "vote"}},
        {"network", "#3b82f6", {"onion", "circuit", "relay", "server", "pin", "route", "health", "finding"}},
        {"agent", "#14b8a6", {"wake word", "command", "voice", "reply", "tool", "audio", "memory", "goal"}},
        {"memory", "#ff5a5a", {"lesson", "fact", "link", "source", "summary", "question", "answer", "doubt"}},
    }};
    std::mt19937 gen(20261216u);
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    nlohmann::ordered_json edges = nlohmann::ordered_json::array();
    nlohmann::ordered_json cats = nlohmann::ordered_json::array();
    const int count = int(categories.size());
    const auto idOf = [perCategory](int category, int member) { return 1 + category * perCategory + member; };
    for (int c = 0; c < count; ++c) {
        const Category &cat = categories[std::size_t(c)];
        cats.push_back({{"id", c}, {"color", cat.color}});
        for (int m = 0; m < perCategory; ++m) {
            const std::string part = cat.parts[std::size_t(m) % cat.parts.size()];
            const std::string label = m == 0 ? std::string(cat.name) : part + " " + std::to_string(m / 8 + 1);
            nodes.push_back({{"id", idOf(c, m)},
                             {"cat", c},
                             {"label", label},
                             {"desc", m == 0 ? "The " + std::string(cat.name) + ": where its parts meet."
                                             : "A " + part + " of the " + cat.name + "."},
                             {"r", m == 0 ? 10 : m % 7 == 0 ? 6 : 4}});
            if (m == 0)
                continue;
            // Every part hangs on its hub or on an earlier part of its cluster, and most have a
            // second link inside it; every fourth reaches into another category.
            edges.push_back({{"s", idOf(c, m)}, {"t", idOf(c, m < 8 ? 0 : int(gen() % unsigned(m)))}});
            if (m % 3 != 0 && m > 1) {
                const int other = 1 + int(gen() % unsigned(m - 1));
                edges.push_back({{"s", idOf(c, m)}, {"t", idOf(c, other)}});
            }
            if (m % 4 == 0) {
                const int elsewhere = (c + 1 + int(gen() % unsigned(count - 1))) % count;
                edges.push_back({{"s", idOf(c, m)}, {"t", idOf(elsewhere, int(gen() % unsigned(perCategory)))}});
            }
        }
        edges.push_back({{"s", idOf(c, 0)}, {"t", idOf((c + 1) % count, 0)}});
    }
    const nlohmann::ordered_json document = {{"nodes", nodes},
                                             {"edges", edges},
                                             {"categories", cats},
                                             {"stats", {{"nodes", nodes.size()}, {"edges", edges.size()}}}};
    return QByteArray::fromStdString(document.dump());
}

} // namespace qm::test

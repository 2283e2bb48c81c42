/*
 * Builds, for a list of address and amount entries, the root and proofs that a balance claim is
 * checked against, and writes them out as a JSON snapshot. Entry order ties it all together:
 * proofs[i] belongs to entries[i] in the tree and in the document alike. The document writer takes
 * root and proofs as separate arguments instead of a ClaimTree, so a test can pass values that
 * don't match the entries.
 */
#pragma once
// A snapshot's Merkle tree built the plain way for the claim tests: leaves paired level by level
// (the smaller hash first), an odd last node moving up unpaired; the root and each leaf's proof.

#include "crypto/keccak.h"
#include "migration/balance_claim.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace qm::test {

struct ClaimTree {
    QString root;
    std::vector<QStringList> proofs;
};

inline Bytes hashPair(const Bytes &a, const Bytes &b)
{
    // Ordering the pair makes the hash the same from either side, so a proof needs no left or
    // right marks.
    return a < b ? keccak256(concat({a, b})) : keccak256(concat({b, a}));
}

inline QString hex0x(const Bytes &b) { return QStringLiteral("0x") + bytesToHex(b); }

inline ClaimTree buildClaimTree(const std::vector<std::pair<QString, BigInt>> &entries)
{
    std::vector<Bytes> level;
    for (const auto &[old, amount] : entries)
        level.push_back(claimLeaf(old, amount));
    ClaimTree tree;
    tree.proofs.resize(entries.size());
    // members[i] holds the entry indices that lie under level[i]; both vectors must be replaced
    // together after each round.
    std::vector<std::vector<std::size_t>> members(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        members[i] = {i};
    while (level.size() > 1) {
        std::vector<Bytes> next;
        std::vector<std::vector<std::size_t>> nextMembers;
        for (std::size_t i = 0; i < level.size(); i += 2) {
            // With three leaves, the third gets no sibling in round one and ends with a proof of
            // one hash, the others with two.
            if (i + 1 == level.size()) {
                next.push_back(level[i]);
                nextMembers.push_back(members[i]);
                continue;
            }
            // Each half records the other half's hash. Appending per round leaves a proof ordered
            // from leaf to root.
            for (std::size_t m : members[i])
                tree.proofs[m] << hex0x(level[i + 1]);
            for (std::size_t m : members[i + 1])
                tree.proofs[m] << hex0x(level[i]);
            next.push_back(hashPair(level[i], level[i + 1]));
            auto joined = members[i];
            joined.insert(joined.end(), members[i + 1].begin(), members[i + 1].end());
            nextMembers.push_back(joined);
        }
        level = std::move(next);
        members = std::move(nextMembers);
    }
    // An empty entry list has no root: at() throws here. A single entry is its own root, with an
    // empty proof.
    tree.root = hex0x(level.at(0));
    return tree;
}

// The snapshot document of these entries and proofs (amounts as decimal text).
inline std::string claimDocument(const QString &root, const std::vector<std::pair<QString, BigInt>> &entries,
                                 const std::vector<QStringList> &proofs)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    BigInt total = 0;
    // Walks by entry index, so proofs must hold at least as many lists as there are entries.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        nlohmann::ordered_json proof = nlohmann::ordered_json::array();
        for (const QString &p : proofs[i])
            proof.push_back(p.toStdString());
        list.push_back({{"old", entries[i].first.toStdString()}, {"amount", entries[i].second.str()}, {"proof", proof}});
        total += entries[i].second;
    }
    nlohmann::ordered_json doc = {{"format", "quenmark-balanceclaim-v1"},
                                  {"domain", "quenmark/address/v1"},
                                  {"dryRun", false},
                                  {"root", root.toStdString()},
                                  {"entries", list},
                                  {"total", total.str()},
                                  {"source", {{"height", 4242}}}};
    return doc.dump(2);
}

} // namespace qm::test

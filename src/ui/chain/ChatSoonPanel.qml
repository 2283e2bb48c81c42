import QtQuick
import QuenMark

// The stand-in of the chat until its screen is built (the phone's CHAT section, the desktop's
// CHAT panel).
SoonPanel {
    title: "CHAT"
    icon: "chat"
    color: OrvaneTheme.accent
    intro: "End-to-end encrypted chat whose messages travel as transactions on the own chain."
    inPlace: ["chat identities from the wallet's seed", "the sealed envelope and the ratchet"]
    stillNeeded: ["the chat screen"]
}

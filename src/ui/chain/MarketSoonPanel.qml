import QtQuick
import QuenMark

// The stand-in of the market until its screen is built (the phone's MARKET section, the desktop's
// MARKETPLACE panel).
SoonPanel {
    title: "MARKET"
    icon: "shop"
    color: OrvaneTheme.attention
    intro: "The on-chain market: hidden and open offers, orders paid from fresh addresses."
    inPlace: ["the market lane (own node or evmd)"]
    stillNeeded: ["the market screen"]
}

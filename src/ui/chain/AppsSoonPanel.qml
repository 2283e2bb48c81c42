import QtQuick
import QuenMark

// The placeholder of the apps feature. It is built from the chain feed like the feed panels, so
// hosts treat every panel alike, but it does not read it.
SoonPanel {
    property var feed: null

    title: "APPS"
    icon: "apps"
    color: OrvaneTheme.chain.apps
    intro: "Everything built on Quen Mark, in one place. Apps of yours and soon of your community, usable only through this chain and this app."
    inPlace: [
        "deploying and calling contracts works on the chain"
    ]
    stillNeeded: [
        "a wallet, because an app needs to know who you are",
        "a registry on the chain where an app announces itself",
        "a way to show and open an app from inside this app",
        "the first app itself \u2014 chat and the marketplace are the obvious candidates"
    ]
}

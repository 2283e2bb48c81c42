import QtQuick
import QuenMark

// The wallet gate: while the wallet is locked it takes the section's place: the wallet panel,
// scrolling 12 px below the status bar with 30 px free at its end. Unlocking, creating or restoring
// there makes the wallet notify, and the shell shows the section again, except while the panel
// holds the gate (`holdsGate`): a new wallet's phrase is shown here once, and the gate goes only
// after I HAVE WRITTEN IT DOWN; a restore says "wallet restored" through `restored` first.
WalletPanel {
    objectName: "walletGate"
    topInset: 12
    bottomInset: 30
    // The open wallet shows here only while the gate holds; otherwise the gate is going.
    buildsOpenFrame: holdsGate
}

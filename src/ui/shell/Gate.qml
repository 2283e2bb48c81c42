import QtQuick
import QuenMark

// The wallet gate: while the wallet is locked it takes the section's place: the wallet panel,
// scrolling 12 px below the status bar with 30 px free at its end. Unlocking, creating or restoring
// there makes the wallet notify, and the shell shows the section again.
WalletPanel {
    objectName: "walletGate"
    topInset: 12
    bottomInset: 30
}

import QtQuick
import QuenMark

// A chat id as a QR code (error correction M), centred in a white box at 93 % with a thin purple
// border and 11 pixels of inner space.
WalletQr {
    property int size: 226
    codeSize: size
    margin: 11
    fill: 0.93
    accent: OrvaneTheme.violet
}

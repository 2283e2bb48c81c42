import QtQuick

Window {
    width: 480
    height: 920
    visible: true
    title: "Quen Mark"
    color: "#010409"
}

import QtQuick
import QtQuick.Layouts
import QuenMark

// A header card tinted with the colour: the icon, the title taking the free width and `trailing`
// at the end; the subtitle below when not empty; below that the figures, each an equal share of
// the width, when there are any. A view whose figures are a model's data gives them as `kpis`
// ({caption, value, color} each) instead of items.
Item {
    id: hero

    property color color: OrvaneTheme.chain.accent
    property string title
    property string subtitle
    property list<Item> figures
    property var kpis: []
    property string icon: "hexagon"
    property Item trailing: null

    readonly property real padding: 14

    implicitWidth: 320
    implicitHeight: body.implicitHeight + 2 * padding

    HudCardPainter {
        anchors.fill: parent
        tint: hero.color
        base: Qt.rgba(OrvaneTheme.surface.r, OrvaneTheme.surface.g, OrvaneTheme.surface.b, 0.55)
        radius: 12
        startOpacity: 0.16
        endOpacity: 0.03
        borderOpacity: 0.32
    }

    Column {
        id: body
        x: hero.padding
        y: hero.padding
        width: hero.width - 2 * hero.padding
        spacing: 8

        RowLayout {
            width: parent.width
            spacing: 9

            HudIcon {
                objectName: hero.objectName ? hero.objectName + "Icon" : ""
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                name: hero.icon
                color: hero.color
            }

            Text {
                objectName: hero.objectName ? hero.objectName + "Title" : ""
                Layout.fillWidth: true
                text: hero.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: OrvaneTheme.chain.bright
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 1.4
            }

            Item {
                id: trailingSlot
                visible: hero.trailing !== null
                Layout.preferredWidth: hero.trailing ? hero.trailing.implicitWidth : 0
                Layout.preferredHeight: hero.trailing ? hero.trailing.implicitHeight : 0
                children: hero.trailing ? [hero.trailing] : []
            }
        }

        Text {
            objectName: hero.objectName ? hero.objectName + "Subtitle" : ""
            visible: hero.subtitle !== ""
            width: parent.width
            text: hero.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.chain.dim
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }

        // The figures 4 below what stands above them. The gap is the holder's, not the row's
        // padding: Qt adds a positioner's padding to a child's y once more each time the child is
        // given to it again, so figures given anew slid down by 4 at every new list.
        Item {
            objectName: hero.objectName ? hero.objectName + "Figures" : ""
            visible: hero.figures.length > 0
            width: parent.width
            height: figureRow.height + 4

            Row {
                id: figureRow
                y: 4
                width: parent.width
                children: hero.figures

                function share() {
                    for (let i = 0; i < hero.figures.length; ++i)
                        hero.figures[i].width = Qt.binding(() => figureRow.width / Math.max(1, hero.figures.length))
                }
                Component.onCompleted: share()
                Connections {
                    target: hero
                    function onFiguresChanged() { figureRow.share() }
                }
            }
        }

        Row {
            id: kpiRow
            objectName: hero.objectName ? hero.objectName + "Kpis" : ""
            visible: hero.kpis.length > 0
            width: parent.width
            topPadding: 4

            Repeater {
                model: hero.kpis
                // The row by name, not `parent`: a figure deleted with its view leaves the row first,
                // and a width bound to its parent would be worked out once more against none.
                ChainKpi {
                    required property var modelData
                    required property int index
                    objectName: hero.objectName ? hero.objectName + "Kpi" + index : ""
                    width: kpiRow.width / Math.max(1, hero.kpis.length)
                    caption: modelData.caption
                    value: modelData.value
                    color: modelData.color
                }
            }
        }
    }
}

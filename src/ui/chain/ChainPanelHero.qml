import QtQuick
import QuenMark

// A panel's header from its view map ({tone, icon, title, subtitle, badge, figures}, see
// chain_panels.h): the hero with its badge and its figures (three, or none).
ChainHero {
    id: panelHero

    property var view: ({})
    readonly property var badgeView: view.badge ? view.badge : null
    readonly property var figureViews: view.figures ? view.figures : []

    function tone(name) { return OrvaneTheme.chain[name] !== undefined ? OrvaneTheme.chain[name] : OrvaneTheme.chain.accent }
    function figure(i) { return i < figureViews.length ? figureViews[i] : ({ caption: "", value: "", tone: "accent" }) }

    color: tone(view.tone)
    icon: view.icon ? view.icon : "hexagon"
    title: view.title ? view.title : ""
    subtitle: view.subtitle ? view.subtitle : ""
    trailing: badgeView ? badgeItem : null
    // Given again only when figures come or go: a new view updates the three in place.
    readonly property bool hasFigures: figureViews.length > 0
    figures: hasFigures ? [kpi0, kpi1, kpi2] : []

    property Item badgeItem: ChainBadge {
        objectName: panelHero.objectName ? panelHero.objectName + "Badge" : ""
        text: panelHero.badgeView ? panelHero.badgeView.text : ""
        color: panelHero.tone(panelHero.badgeView ? panelHero.badgeView.tone : "")
    }
    property Item kpi0: ChainKpi {
        objectName: panelHero.objectName ? panelHero.objectName + "Kpi0" : ""
        caption: panelHero.figure(0).caption
        value: panelHero.figure(0).value
        color: panelHero.tone(panelHero.figure(0).tone)
    }
    property Item kpi1: ChainKpi {
        objectName: panelHero.objectName ? panelHero.objectName + "Kpi1" : ""
        caption: panelHero.figure(1).caption
        value: panelHero.figure(1).value
        color: panelHero.tone(panelHero.figure(1).tone)
    }
    property Item kpi2: ChainKpi {
        objectName: panelHero.objectName ? panelHero.objectName + "Kpi2" : ""
        caption: panelHero.figure(2).caption
        value: panelHero.figure(2).value
        color: panelHero.tone(panelHero.figure(2).tone)
    }
}

#pragma once
// The games' dialogs: one host (SpelDialogen) per screen that asks, and one model per kind of
// dialog, each a QObject the QML view binds (SpelDialoog.qml). The host opens one dialog at a time:
// an ask while another is open answers none at once, and so does every ask once the host's screen
// is gone; an open dialog answers none when its host goes (the step that waits is told from the
// destructor, never through a signal of the dead object).
//
// A dialog closes only through its model: NEXT (or the verb) with a value that passed the
// dialog's checks, or CANCEL, a tap outside it, Escape.

#include "spel/spel_doe.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace qm {

class OpenVraag;

// What every dialog has: a title, the error line (amber, empty until a refusal), and the end.
class SpelVraagModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the games' dialogs are made by their host")
    Q_PROPERTY(QString titel READ titel CONSTANT)
    Q_PROPERTY(QString fout READ fout NOTIFY changed)

public:
    explicit SpelVraagModel(QString titel, QObject *parent = nullptr) : QObject(parent), _titel(std::move(titel)) {}

    const QString &titel() const { return _titel; }
    const QString &fout() const { return _fout; }
    // CANCEL, a tap outside, Escape: none.
    Q_INVOKABLE void annuleer() { emit klaar(false); }

Q_SIGNALS:
    void changed();
    // The dialog ends: with its value (true) or with none.
    void klaar(bool gekozen);

protected:
    void zetFout(const QString &fout)
    {
        _fout = fout;
        emit changed();
    }

private:
    QString _titel;
    QString _fout;
};

// The confirmation: the title, the text, CANCEL and the verb.
class SpelBevestigVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    Q_PROPERTY(QString tekst READ tekst CONSTANT)
    Q_PROPERTY(QString werkwoord READ werkwoord CONSTANT)
public:
    SpelBevestigVraag(QString titel, QString tekst, QString werkwoord)
        : SpelVraagModel(std::move(titel)), _tekst(std::move(tekst)), _werkwoord(std::move(werkwoord))
    {
    }
    const QString &tekst() const { return _tekst; }
    const QString &werkwoord() const { return _werkwoord; }
    // The verb.
    Q_INVOKABLE void bevestig() { emit klaar(true); }

private:
    QString _tekst;
    QString _werkwoord;
};

// A whole number of units from 1 to max.
class SpelEenhedenVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString alles READ alles CONSTANT)
    Q_PROPERTY(QString tekst READ tekst WRITE setTekst NOTIFY changed)
public:
    SpelEenhedenVraag(QString titel, QString noot, BigInt max);
    QString hint() const { return QStringLiteral("units · ") + _noot; }
    QString alles() const;
    const QString &tekst() const { return _tekst; }
    void setTekst(const QString &tekst);
    // ALL: the maximum into the field.
    Q_INVOKABLE void vulAlles();
    Q_INVOKABLE void volgende();
    std::shared_ptr<std::optional<BigInt>> uitkomst() const { return _uitkomst; }

private:
    QString _noot;
    BigInt _max;
    QString _tekst;
    std::shared_ptr<std::optional<BigInt>> _uitkomst = std::make_shared<std::optional<BigInt>>();
};

// A lot to sell: a resource chip, units and a price for the whole lot.
class SpelVerkoopVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    // [{tekst, aan, gekozen}] in resource order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString eenheden READ eenheden WRITE setEenheden NOTIFY changed)
    Q_PROPERTY(QString prijs READ prijs WRITE setPrijs NOTIFY changed)
    Q_PROPERTY(QString eenhedenHint READ eenhedenHint NOTIFY changed)
    Q_PROPERTY(QString prijsHint READ prijsHint CONSTANT)
    Q_PROPERTY(QString noot READ noot NOTIFY changed)
public:
    SpelVerkoopVraag(const SpelStand &stand, SpelVerkoopSoort soort);
    QVariantList chips() const;
    int gekozen() const { return _gekozen; }
    const QString &eenheden() const { return _eenheden; }
    void setEenheden(const QString &tekst);
    const QString &prijs() const { return _prijs; }
    void setPrijs(const QString &tekst);
    QString eenhedenHint() const;
    QString prijsHint() const { return QStringLiteral("price in QUEN for the whole lot"); }
    QString noot() const;
    Q_INVOKABLE void kies(int index);
    Q_INVOKABLE void volgende();
    std::shared_ptr<std::optional<SpelVerkoop>> uitkomst() const { return _uitkomst; }

private:
    BigInt bezit(int r) const;

    std::vector<BigInt> _bezit;
    SpelVerkoopSoort _soort;
    int _gekozen = 0;
    QString _eenheden;
    QString _prijs;
    std::shared_ptr<std::optional<SpelVerkoop>> _uitkomst = std::make_shared<std::optional<SpelVerkoop>>();
};

// A payment out of a treasury or an envelope: payee, amount, memo.
class SpelBetalingVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    Q_PROPERTY(QString adresHint READ adresHint CONSTANT)
    Q_PROPERTY(QString bedragHint READ bedragHint CONSTANT)
    Q_PROPERTY(QString memoHint READ memoHint CONSTANT)
    Q_PROPERTY(QString adres READ adres WRITE setAdres NOTIFY changed)
    Q_PROPERTY(QString bedrag READ bedrag WRITE setBedrag NOTIFY changed)
    Q_PROPERTY(QString memo READ memo WRITE setMemo NOTIFY changed)
public:
    SpelBetalingVraag(QString titel, QString label, std::optional<BigInt> max);
    QString adresHint() const { return _label + QStringLiteral(" · 0x…"); }
    QString bedragHint() const;
    QString memoHint() const { return QStringLiteral("memo, optional · public, 32 bytes"); }
    const QString &adres() const { return _adres; }
    void setAdres(const QString &tekst);
    const QString &bedrag() const { return _bedrag; }
    void setBedrag(const QString &tekst);
    const QString &memo() const { return _memo; }
    void setMemo(const QString &tekst);
    Q_INVOKABLE void volgende();
    std::shared_ptr<std::optional<SpelBetaling>> uitkomst() const { return _uitkomst; }

private:
    QString _label;
    std::optional<BigInt> _max;
    QString _adres;
    QString _bedrag;
    QString _memo;
    std::shared_ptr<std::optional<SpelBetaling>> _uitkomst = std::make_shared<std::optional<SpelBetaling>>();
};

// Units of one economy resource to burn for an army.
class SpelLeveringVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    Q_PROPERTY(QString regel READ regel CONSTANT)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString alles READ alles NOTIFY changed)
    Q_PROPERTY(QString tekst READ tekst WRITE setTekst NOTIFY changed)
public:
    SpelLeveringVraag(QStringList namen, std::vector<BigInt> saldi, std::vector<int> aangeboden, QString label);
    QString regel() const { return QStringLiteral("Burn resources for ") + _label + QStringLiteral("."); }
    QVariantList chips() const;
    QString hint() const;
    QString alles() const;
    const QString &tekst() const { return _tekst; }
    void setTekst(const QString &tekst);
    // The chip at this position of the offered list.
    Q_INVOKABLE void kies(int index);
    Q_INVOKABLE void vulAlles();
    Q_INVOKABLE void volgende();
    std::shared_ptr<std::optional<SpelLevering>> uitkomst() const { return _uitkomst; }

private:
    BigInt saldo(int r) const;

    QStringList _namen;
    std::vector<BigInt> _saldi;
    std::vector<int> _aangeboden;
    QString _label;
    int _gekozen = 0;   // a resource index
    QString _tekst;
    std::shared_ptr<std::optional<SpelLevering>> _uitkomst = std::make_shared<std::optional<SpelLevering>>();
};

// The treasury sheet: its lines, the proposal cards with their buttons, the sheet's buttons.
class SpelBladVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    Q_PROPERTY(QStringList regels READ regels CONSTANT)
    // [{zin, stand, open, gestemd, knoppen: [{tekst, kleur}]}]
    Q_PROPERTY(QVariantList kaarten READ kaarten CONSTANT)
    Q_PROPERTY(QString leeg READ leeg CONSTANT)
    // [{tekst, kleur}]
    Q_PROPERTY(QVariantList knoppen READ knoppen CONSTANT)
    Q_PROPERTY(bool bevroren READ bevroren CONSTANT)
public:
    explicit SpelBladVraag(SchatkistBlad blad);
    const QStringList &regels() const { return _blad.regels; }
    QVariantList kaarten() const;
    const QString &leeg() const { return _blad.leeg; }
    QVariantList knoppen() const;
    bool bevroren() const { return _blad.bevroren; }
    const SchatkistBlad &blad() const { return _blad; }
    // A button of card `kaart` (-1: the sheet's own buttons). Nothing while frozen.
    Q_INVOKABLE void kies(int kaart, int knop);
    std::shared_ptr<std::optional<SpelBladKeuze>> uitkomst() const { return _uitkomst; }

private:
    SchatkistBlad _blad;
    std::shared_ptr<std::optional<SpelBladKeuze>> _uitkomst = std::make_shared<std::optional<SpelBladKeuze>>();
};

// The game screen's amount: the text as typed, or none.
class SpelBedragVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString tekst READ tekst WRITE setTekst NOTIFY changed)
public:
    SpelBedragVraag(QString titel, QString hint) : SpelVraagModel(std::move(titel)), _hint(std::move(hint)) {}
    const QString &hint() const { return _hint; }
    const QString &tekst() const { return _tekst; }
    void setTekst(const QString &tekst);
    // OK.
    Q_INVOKABLE void ok();
    std::shared_ptr<std::optional<QString>> uitkomst() const { return _uitkomst; }

private:
    QString _hint;
    QString _tekst;
    std::shared_ptr<std::optional<QString>> _uitkomst = std::make_shared<std::optional<QString>>();
};

// The city picker: first the country (for good, when it is the first), then a city.
class SpelStadVraag : public SpelVraagModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SpelDialogen")
    // [{code, naam, gekozen}] in the order BE, NL, LU, DE, FR.
    Q_PROPERTY(QVariantList landen READ landen NOTIFY changed)
    Q_PROPERTY(bool wachtOpLand READ wachtOpLand NOTIFY changed)
    Q_PROPERTY(bool eerstLand READ eerstLand CONSTANT)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString wachtTekst READ wachtRegel CONSTANT)
    Q_PROPERTY(QString zoek READ zoek WRITE setZoek NOTIFY changed)
    // [{naam, land}], at most 40.
    Q_PROPERTY(QVariantList steden READ steden NOTIFY stedenChanged)
public:
    SpelStadVraag(QString titel, bool eerstLand, std::shared_ptr<const StedenBoom> boom);
    QVariantList landen() const;
    bool wachtOpLand() const { return _eerstLand && !_land; }
    bool eerstLand() const { return _eerstLand; }
    const QString &wachtRegel() const { return wachtTekst; }
    QString hint() const;
    const QString &zoek() const { return _zoek; }
    void setZoek(const QString &tekst);
    QVariantList steden() const { return _stedenLijst; }
    const std::vector<SpelStad> &gevonden() const { return _gevonden; }
    Q_INVOKABLE void kiesLand(const QString &code);
    Q_INVOKABLE void kies(int index);
    std::shared_ptr<std::optional<SpelStad>> uitkomst() const { return _uitkomst; }

    static const QString wachtTekst;

Q_SIGNALS:
    void stedenChanged();

private:
    void zoekOpnieuw();

    bool _eerstLand;
    std::shared_ptr<const StedenBoom> _boom;
    std::optional<QString> _land;
    QString _zoek;
    std::vector<SpelStad> _gevonden;
    QVariantList _stedenLijst;
    std::shared_ptr<std::optional<SpelStad>> _uitkomst = std::make_shared<std::optional<SpelStad>>();
};

// The host: one dialog at a time, shown by SpelDialoog.qml.
class SpelDialogen : public SpelVragen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen makes its own dialog host")
    // "", "bevestig", "eenheden", "verkoop", "betaling", "levering", "blad", "bedrag", "stad".
    Q_PROPERTY(QString soort READ soort NOTIFY changed)
    Q_PROPERTY(QObject *vraag READ vraag NOTIFY changed)
    Q_PROPERTY(bool open READ open NOTIFY changed)

public:
    explicit SpelDialogen(QObject *parent = nullptr);
    ~SpelDialogen() override;

    const QString &soort() const { return _soort; }
    QObject *vraag() const { return _model; }
    bool open() const { return _model != nullptr; }
    // The dialog's frame was closed from outside (a tap beside it, Escape): none.
    Q_INVOKABLE void gesloten();

    QCoro::Task<bool> bevestig(QString titel, QString tekst, QString werkwoord) override;
    QCoro::Task<std::optional<BigInt>> eenheden(QString titel, QString noot, BigInt max) override;
    QCoro::Task<std::optional<SpelVerkoop>> verkoop(SpelStand stand, SpelVerkoopSoort soort) override;
    QCoro::Task<std::optional<SpelBetaling>> betaling(QString titel, QString label, std::optional<BigInt> max) override;
    QCoro::Task<std::optional<SpelLevering>> levering(QStringList namen, std::vector<BigInt> saldi,
                                                      std::vector<int> aangeboden, QString label) override;
    QCoro::Task<std::optional<SpelBladKeuze>> schatkistBlad(SchatkistBlad blad) override;
    // The game screen's asks.
    QCoro::Task<std::optional<QString>> bedrag(QString titel, QString hint);
    QCoro::Task<std::optional<SpelStad>> kiesStad(QString titel, bool eerstLand, std::shared_ptr<const StedenBoom> boom);

Q_SIGNALS:
    void changed();

private:
    // Shows the model (the host owns it) and waits for its end: true with a value. False at once
    // while another dialog is open.
    QCoro::Task<bool> toon(SpelVraagModel *model, QString soort);
    void sluit(bool gekozen);

    SpelVraagModel *_model = nullptr;
    QString _soort;
    std::shared_ptr<OpenVraag> _open;
};

} // namespace qm

#pragma once

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>

// What a viewer tab shows: a variable of Octave's workspace, or a field or element inside it
// (`s(2).name`, `c{3}`, `s.data{1,2}`). Only names and positive whole numbers make it up, so its
// text can go into Octave code as it stands; anything else is refused where it comes in.
struct VariablePath {
    struct Step {
        enum class Kind { Field, Element, CellElement };
        Kind kind = Kind::Field;
        QString field;
        // One index (linear) or two (row, column).
        QList<qlonglong> index;

        friend bool operator==(const Step&, const Step&) = default;
    };

    QString name;
    QList<Step> steps;

    // "s(2).name", as Octave reads it.
    QString text() const;
    // The path's steps as the cell the Octave helper takes: {"()", {2}, ".", "name"}.
    QByteArray stepsCode() const;
    // The element (row, column) of this value, for a line that writes it: "s(2).v(3,4)".
    QString elementText(qlonglong row, qlonglong column) const;
    // The path one step further.
    VariablePath withField(const QString& field) const;
    VariablePath withElement(Step::Kind kind, QList<qlonglong> index) const;

    // An Octave name: a letter, then letters, digits and underscores, at most 63 of them, and no
    // keyword.
    static bool isName(const QString& text);
    // Parses the text typed or sent for `openvar`: a name followed by `.field`, `(i)`, `(i,j)`,
    // `{i}`, `{i,j}` with positive whole numbers; blanks only around the commas. nullopt, with
    // the reason in *error, for anything else.
    static std::optional<VariablePath> parse(const QString& text, QString* error = nullptr);

    friend bool operator==(const VariablePath&, const VariablePath&) = default;
};

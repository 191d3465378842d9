#pragma once

#include <optional>
#include <QString>
#include <QStringList>
#include <QStringView>

// Which toolkit draws Octave's figures. octave-cli has only fltk (quicker start, less memory);
// its sibling `octave` of the same installation also has qt (a toolbar with zoom, pan and
// rotate), its default. The choice travels in Octave's environment, so that two launches for
// different choices are told apart, and picks the program of the installation that offers it.
namespace figure_toolkit {

enum class Toolkit { Fltk, Qt };

inline constexpr char kVariable[] = "VANTREL_FIGURES";
// Measured (Octave 7.3): octave-cli starts in 0.08 s and 48 MB, `octave` in 0.12 s and 75 MB;
// to the first figure drawn 0.29 s against 0.41 s.
inline constexpr Toolkit kDefault = Toolkit::Fltk;

QString name(Toolkit toolkit);
std::optional<Toolkit> parse(QStringView text);
// "VANTREL_FIGURES=fltk" and the like.
QString environmentEntry(Toolkit toolkit);

// environment with its choice (if any) replaced by toolkit's entry, at the end.
QStringList withChoice(QStringList environment, Toolkit toolkit);

// The program to run for program when environment holds a choice: the installation's octave-cli
// for fltk, its `octave` for qt, when that sibling is there; program itself otherwise.
QString programFor(const QString& program, const QStringList& environment);

} // namespace figure_toolkit

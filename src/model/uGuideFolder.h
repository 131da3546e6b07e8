// Where the service guide's pages are: the folder that holds en/index.md, zh_CN/index.md and the
// pictures under images/. The package installs it under /usr/share/doc/zyrtool/guide; a tool run
// from its build folder reads it from the sources it was built from (docs/guide).
#pragma once

#include <QString>
#include <QStringList>

// The folders looked in, in order: a build's sources first (a tool built for the package has
// none), then the package's folder.
QStringList GuideFolderCandidates();

// The first of them that holds the guide; empty when none does.
QString GuideFolder();

// The index page of the language (0 English, 1 simplified Chinese) in folder.
QString GuideIndexPage(const QString& folder, int language);

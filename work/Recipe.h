#pragma once

// Recipes: a batch's set-up kept in a file of its own (".vellisk"), so that it can be opened again in a
// later sitting. A recipe is a small JSON object that a person can read and diff: lines as arrays of
// strings, choices as the words the window shows.
//
//   {
//       "format": "vellisk-recipe",
//       "version": 1,
//       "head": ["Set progressbars off"],
//       "body": ["Open Table \"%$!\" Interactive", "Export \"$\" Into \"%$.MIF\" Type \"MIF\""],
//       "tail": ["Set progressbars on"],
//       "outputName": "/srv/gis/tab2mif.wor",
//       "lineBreaks": "CR LF",
//       "encoding": "windows-1252",
//       "names": "as they are",
//       "wildcards": "% $ !",
//       "files": ["/srv/gis/roads.tab"]
//   }
//
// "format" and "version" are required; every other member may be left out and then takes the value of an
// empty window ("files" left out means that the recipe keeps no file list, which is not the same as an
// empty one). Members this version does not know are passed over.

#include "BatchSetup.h"
#include "JsonScanner.h"
#include "ScriptFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace recipe {

inline constexpr int Version = 1;
inline constexpr const char* Extension = "vellisk";
// A recipe is a few lines and at most a file list; a file larger than this is not one.
inline constexpr qint64 LargestFile = qint64{256} << 20;

// A recipe is a set-up; its "files" are names as written, unchecked.
struct ReadResult {
    std::optional<BatchSetup> recipe;
    QString error; // when there is no recipe: why, for the error box
};

// The recipe as the bytes of its file: UTF-8 JSON, indented, lines ending in LF.
QByteArray toJson(const BatchSetup& recipe);

// A recipe from the bytes of its file; a text that is not JSON, not a recipe, of a newer version, with a
// member of the wrong kind or a text that no file could hold (half of a UTF-16 pair) gives no recipe and
// says why.
ReadResult fromJson(QByteArray bytes);
// The same from JSON as the scanner reads it: each value goes straight into the recipe, so that a large
// recipe is never held twice.
ReadResult read(JsonScanner& json);

// Writes the recipe with the same careful save as the scripts, and says how it went.
scriptfile::SaveResult save(const QString& path, const BatchSetup& recipe);

// Reads a recipe file, refusing anything that is not a plain file and a file larger than LargestFile.
// A path starting with ":/" is one of the program's own (an example). The file is read a piece at a time;
// one that is not UTF-8 (written by hand, and small) is read whole and taken for windows-1252, as
// scriptfile::load() takes it.
ReadResult load(const QString& path);

} // namespace recipe

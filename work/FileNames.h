#pragma once

// What gathering file names from folders, drops and the clipboard yields, and what it leaves out.
//
// A file name on Linux is bytes; the list and the script hold text. Names whose bytes are not UTF-8
// cannot be written back: decoding turns each bad byte into U+FFFD, which names no file (and two such
// names can become one). Such names are left out and counted instead.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

class QUrl;

struct LeftOut {
    int notUtf8 = 0; // file or folder names whose bytes are not UTF-8
    int unreadable = 0; // folders that could not be read
    int readAlready = 0; // folders reached a second time through a link
    int notFiles = 0; // pasted lines that name no existing file
    int lineBreaks = 0; // names holding a line break or a NUL, which would split a line of a script
    int notListed = 0; // names in a recipe's list that are empty, relative, missing or no file
    QStringList named; // the first few names of those, as the list has them
    // Folders read in full in which no file passes the filter, and that filter.
    QStringList foldersWithoutMatch;
    QString filter;

    bool any() const
    {
        return notUtf8 + unreadable + readAlready + notFiles + lineBreaks + notListed > 0
            || !foldersWithoutMatch.isEmpty();
    }
    LeftOut& operator+=(const LeftOut& other);
};

struct Gathered {
    QStringList files;
    LeftOut leftOut;
};

// True when `name` came from bytes that are not UTF-8: it holds U+FFFD and no file has that name.
bool lostInDecoding(const QString& name);

// True when `name` holds a line feed, a carriage return or a NUL: put in a script, it would end a line
// there (and the rest of the name would run as a command of its own).
bool breaksLines(QStringView name);
bool breaksLines(QByteArrayView name);

// The names that stand for real files and can go into a script; the others are counted in `leftOut`.
QStringList withoutLostNames(const QStringList& names, LeftOut& leftOut);

// The names of a recipe's list that Add Files could have listed: full names of existing files that a
// script can hold. The others are left out and counted in `leftOut`, the first few of them named.
// The list is filtered in place, so that a recipe of millions of names is not held twice.
QStringList listableFiles(QStringList names, LeftOut& leftOut);

// False when the bytes of a URL's path are not UTF-8 (toLocalFile() would put U+FFFD in their place).
bool hasUtf8Path(const QUrl& url);

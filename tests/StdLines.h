#pragma once

// Line lists between Qt's strings and the engine's byte strings (UTF-8).

#include <QStringList>

#include <string>
#include <vector>

inline std::vector<std::string> toStd(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

inline QStringList toQt(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& s : lines)
        out << QString::fromStdString(s);
    return out;
}

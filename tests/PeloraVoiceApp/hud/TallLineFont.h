#pragma once
// A font with a tall line, whatever fonts the machine has: a copy of the font Qt draws the
// pill's sans-serif with, under a family name of its own and with its ascent, descent and
// line gap made taller, standing in for the pill's sans-serif and fixed-pitch fonts while it
// lives. Its glyphs are the original's; only the line around them grows, as in the families
// (CJK, Arabic, Myanmar ones) whose line reaches one and a half em or more.
#include "PeloraVoiceApp/hud/UITheme.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace hud_fonts {

class TallLineFont {
public:
    static constexpr const char* family = "HUD Tall Line";

    explicit TallLineFont(double factor = 2.0) {
        id_ = QFontDatabase::addApplicationFontFromData(build(UITheme::roundedFont(12), factor));
        if (id_ < 0)
            return;
        for (const QFont& pill : {UITheme::roundedFont(12), UITheme::monospacedFont(12)}) {
            const QString name = pill.family();
            if (!QFont::substitutes(name).isEmpty())
                continue;  // someone else's substitution: left alone
            QFont::insertSubstitution(name, QString::fromLatin1(family));
            substituted_ << name;
        }
    }
    ~TallLineFont() {
        for (const QString& name : substituted_)
            QFont::removeSubstitutions(name);
        if (id_ >= 0)
            QFontDatabase::removeApplicationFont(id_);
    }
    TallLineFont(const TallLineFont&) = delete;
    TallLineFont& operator=(const TallLineFont&) = delete;

    bool loaded() const { return id_ >= 0; }

private:
    static void scaleInt16(QByteArray& table, int offset, double factor) {
        if (table.size() < offset + 2)
            return;
        auto* at = reinterpret_cast<uchar*>(table.data()) + offset;
        const double scaled = std::round(qFromBigEndian<qint16>(at) * factor);
        qToBigEndian<qint16>(qint16(std::clamp(scaled, -32768.0, 32767.0)), at);
    }
    static void scaleUInt16(QByteArray& table, int offset, double factor) {
        if (table.size() < offset + 2)
            return;
        auto* at = reinterpret_cast<uchar*>(table.data()) + offset;
        qToBigEndian<quint16>(quint16(std::min(std::round(qFromBigEndian<quint16>(at) * factor), 65535.0)), at);
    }
    static void append16(QByteArray& out, quint16 value) {
        uchar bytes[2];
        qToBigEndian(value, bytes);
        out.append(reinterpret_cast<const char*>(bytes), 2);
    }
    static void append32(QByteArray& out, quint32 value) {
        uchar bytes[4];
        qToBigEndian(value, bytes);
        out.append(reinterpret_cast<const char*>(bytes), 4);
    }

    // A naming table of Windows Unicode names: the family, its one style and its full and
    // PostScript names.
    static QByteArray nameTable() {
        const QString name = QString::fromLatin1(family);
        const std::pair<quint16, QString> names[] = {{1, name},
                                                     {2, QStringLiteral("Regular")},
                                                     {3, name},
                                                     {4, name},
                                                     {6, QString(name).remove(QLatin1Char(' '))}};
        QByteArray table, strings;
        append16(table, 0);
        append16(table, quint16(std::size(names)));
        append16(table, quint16(6 + 12 * std::size(names)));
        for (const auto& [id, text] : names) {
            QByteArray utf16;
            for (QChar c : text)
                append16(utf16, c.unicode());
            for (quint16 field : {quint16(3), quint16(1), quint16(0x409), id, quint16(utf16.size()),
                                  quint16(strings.size())})
                append16(table, field);
            strings += utf16;
        }
        return table + strings;
    }

    static quint32 checksum(const QByteArray& padded) {
        quint32 sum = 0;
        for (qsizetype i = 0; i + 4 <= padded.size(); i += 4)
            sum += qFromBigEndian<quint32>(padded.constData() + i);
        return sum;
    }

    static QByteArray build(const QFont& like, double factor) {
        const QRawFont raw = QRawFont::fromFont(like);
        std::map<QByteArray, QByteArray> tables;  // the directory lists tables by tag
        for (const char* tag : {"cmap", "head", "hhea", "hmtx", "maxp", "OS/2", "post", "glyf", "loca", "CFF ",
                                "cvt ", "fpgm", "prep", "gasp", "GDEF", "GSUB", "GPOS", "kern"}) {
            const QByteArray data = raw.fontTable(tag);
            if (!data.isEmpty())
                tables[QByteArray(tag)] = data;
        }
        if (!tables.count("hhea") || !tables.count("cmap"))
            return {};
        tables["name"] = nameTable();
        // hhea: ascender, descender, line gap; OS/2: the typographic three, then the
        // Windows ascent and descent.
        for (int offset : {4, 6, 8})
            scaleInt16(tables["hhea"], offset, factor);
        if (tables.count("OS/2")) {
            for (int offset : {68, 70, 72})
                scaleInt16(tables["OS/2"], offset, factor);
            for (int offset : {74, 76})
                scaleUInt16(tables["OS/2"], offset, factor);
        }

        const quint16 count = quint16(tables.size());
        quint16 power = 1, log2 = 0;
        while (power * 2 <= count) {
            power *= 2;
            ++log2;
        }
        QByteArray font;
        append32(font, tables.count("CFF ") ? 0x4F54544F : 0x00010000);  // 'OTTO' or TrueType
        append16(font, count);
        append16(font, quint16(power * 16));
        append16(font, log2);
        append16(font, quint16(count * 16 - power * 16));
        QByteArray body;
        const quint32 start = 12 + 16 * quint32(count);
        for (const auto& [tag, data] : tables) {
            QByteArray padded = data;
            padded.append((4 - padded.size() % 4) % 4, '\0');
            font.append(tag.constData(), 4);
            append32(font, checksum(padded));
            append32(font, start + quint32(body.size()));
            append32(font, quint32(data.size()));
            body += padded;
        }
        return font + body;
    }

    int id_ = -1;
    QStringList substituted_;
};

} // namespace hud_fonts

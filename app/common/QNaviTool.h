#pragma once
// Class-level tools the pages share: system and screen tests, the 12/24-hour
// test, folders, backup exclusion of the offline data, emoji detection, the
// current time as a calendar record, and a digit count.
#include <cstdint>
#include <ctime>
#include <string>

class QNaviTool {
public:
    // A shared instance, which no caller needs; the tools are static.
    static QNaviTool* getInstance();

    // The system version read as a number ("6.1" of "6.1.0") is at least v.
    static bool systemVersionAbove(float v);
    // The main screen reports a scale of exactly 2.
    static bool isRetinaScreen();
    // Decimal digits of |n|; 0 for 0.
    static int getCountForDigit(int32_t n);
    // True when the locale shows a 24-hour clock: its time format has no
    // day period (AM/PM) and no 12-hour field.
    static bool getSystemHourFormatterStyle();
    // False for an empty path; true when a folder is already there; else
    // whether it could be made with its intermediate folders (false when a
    // plain file is in the way).
    static bool createDirectory(const std::string& path);
    // The folder "navi" in the Documents folder with a final "/", made when
    // missing; "" when it can't be made.
    static std::string naviDocumentPath();
    // Marks the Documents sub-folders "navi" and "vmp" (the offline data)
    // as left out of backups, making each first; true when both are there.
    static bool addSkipBackupAttributeToDocuments();
    // There is no device backup here: true when something exists at path.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
    // The UTF-8 text holds an emoji.
    static bool IsStringContainsEmoji(const std::string& text);
    // The local time now, with the month 1-12, the full year, and in
    // tm_gmtoff the milliseconds of the current second (0-999). A copy of
    // its own for each caller.
    static std::tm getCurTime();

private:
    QNaviTool() = default;
};

namespace qnavi {

// Dotted versions compared number by number ("2.10" is newer than "2.1";
// missing numbers count as 0, anything after the digits of a part is
// ignored): -1, 0 or 1 as a is older, the same or newer.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace qnavi

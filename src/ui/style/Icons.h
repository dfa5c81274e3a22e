#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kaleidra {

// Interface icons, drawn from the embedded Material Icons font.
enum class Icon : char16_t {
    Refresh = 0xe5d5,
    Login = 0xea77,
    Help = 0xe887,
    HelpOutline = 0xe8fd,
    Gavel = 0xe90e,
    Search = 0xe8b6,
    SearchOff = 0xea76,
    Warning = 0xe002,
    WarningAmber = 0xf083,
    Person = 0xe7fd,
    Server = 0xe875,  // "dns"
    Star = 0xe838,
    ChevronRight = 0xe5cc,
    Megaphone = 0xef49,  // "campaign"
    Close = 0xe5cd,
    WifiOff = 0xe648,
    Info = 0xe88e,
    InfoOutline = 0xe88f,
    Key = 0xe0da,  // "vpn_key"
    VpnLock = 0xe62f,
    OpenInNew = 0xe89e,
    Timer = 0xe425,
    GameControllerOff = 0xe500,  // "videogame_asset_off"
    Lock = 0xe897,
    Block = 0xe14b,
    GppBad = 0xf012,
    Discord = 0xea6c,
    Logout = 0xe9ba,
    Public = 0xe80b,
    Group = 0xe7ef,
    Support = 0xef73,
    OpenInBrowser = 0xe89d,
    Check = 0xe5ca,
    Delete = 0xe872,
    Add = 0xe145,
    RemoveCircle = 0xe15d,  // "remove_circle_outline"
    PlayArrow = 0xe037,
    Stop = 0xe047,
    Keyboard = 0xe312,
    Monitor = 0xe30c,  // "desktop_windows"
    Mic = 0xe029,
    Headset = 0xe310,
    Palette = 0xe40a,
    Upload = 0xe2c6,  // "file_upload"
    Build = 0xe869,
    Restore = 0xe8ba,  // "settings_backup_restore"
    CheckCircle = 0xe86c,
    VolumeUp = 0xe050,
    VolumeOff = 0xe04f,
};

class Icons {
public:
    static QString glyph(Icon icon) { return QString(QChar(static_cast<char16_t>(icon))); }
    // The icon font at a pixel size; loads the embedded font on first use.
    static QFont font(int pixelSize);
    static QPixmap pixmap(Icon icon, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(Icon icon, int pixelSize, const QColor& color);
    // False when the embedded font could not be loaded (glyphs then draw as boxes).
    static bool available();
};

}  // namespace kaleidra

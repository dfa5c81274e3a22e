/*
 * Builds one static table of logical keys on first use and looks keys up by id, name, USB HID
 * usage or Qt key code. The table holds lower-case letters, digits and some US punctuation, whose
 * ids are their code points, then named keys whose ids start at kFirstNamedId. Tables::add indexes
 * each key in hash maps that point into the listed order, and table() exposes that order. fromId
 * also makes keys for printable characters that have no row, so any such character can be bound by
 * id.
 */
#include "LogicalKey.h"

#include <QChar>
#include <QHash>

#include <Qt>

namespace kaleidra {

namespace {

constexpr qint64 N = LogicalKey::kFirstNamedId;
// Puts a usage on the keyboard page; fromUsageCode also assumes this page for a bare 16-bit code.
constexpr quint32 kb(quint32 usage) { return 0x00070000u | usage; }
// Puts a usage on the consumer page, used by the media keys; such usages must be looked up with
// the page included.
constexpr quint32 consumer(quint32 usage) { return 0x000C0000u | usage; }

// One named key: its Qt key code, whether it is on the keypad, its display label, its stored name,
// and its HID usage, Windows virtual-key code and X11 keysym.
struct Row {
    qint64 id;
    int qtKey;
    bool keypad;
    const char* label;  // UTF-8
    const char* name;
    quint32 usage;
    quint32 vk;
    quint32 keysym;
};

// Named keys. Ids are part of the stored format: add rows, never renumber.
const Row kNamedRows[] = {
    {N + 0x001, Qt::Key_Escape, false, "Esc", "escape", kb(0x29), 0x1B, 0xFF1B},
    {N + 0x002, Qt::Key_Tab, false, "Tab", "tab", kb(0x2B), 0x09, 0xFF09},
    {N + 0x003, Qt::Key_Backspace, false, "Retroceso", "backspace", kb(0x2A), 0x08, 0xFF08},
    {N + 0x004, Qt::Key_Return, false, "Intro", "enter", kb(0x28), 0x0D, 0xFF0D},
    {N + 0x005, Qt::Key_Insert, false, "Insert", "insert", kb(0x49), 0x2D, 0xFF63},
    {N + 0x006, Qt::Key_Delete, false, "Supr", "delete", kb(0x4C), 0x2E, 0xFFFF},
    {N + 0x007, Qt::Key_Home, false, "Inicio", "home", kb(0x4A), 0x24, 0xFF50},
    {N + 0x008, Qt::Key_End, false, "Fin", "end", kb(0x4D), 0x23, 0xFF57},
    {N + 0x009, Qt::Key_PageUp, false, "Re Pág", "pageUp", kb(0x4B), 0x21, 0xFF55},
    {N + 0x00A, Qt::Key_PageDown, false, "Av Pág", "pageDown", kb(0x4E), 0x22, 0xFF56},
    {N + 0x00B, Qt::Key_Up, false, "Flecha arriba", "arrowUp", kb(0x52), 0x26, 0xFF52},
    {N + 0x00C, Qt::Key_Down, false, "Flecha abajo", "arrowDown", kb(0x51), 0x28, 0xFF54},
    {N + 0x00D, Qt::Key_Left, false, "Flecha izquierda", "arrowLeft", kb(0x50), 0x25, 0xFF51},
    {N + 0x00E, Qt::Key_Right, false, "Flecha derecha", "arrowRight", kb(0x4F), 0x27, 0xFF53},
    {N + 0x00F, Qt::Key_CapsLock, false, "Bloq Mayús", "capsLock", kb(0x39), 0x14, 0xFFE5},
    {N + 0x010, Qt::Key_NumLock, false, "Bloq Num", "numLock", kb(0x53), 0x90, 0xFF7F},
    {N + 0x011, Qt::Key_ScrollLock, false, "Bloq Despl", "scrollLock", kb(0x47), 0x91, 0xFF14},
    {N + 0x012, Qt::Key_Print, false, "Impr Pant", "printScreen", kb(0x46), 0x2C, 0xFF61},
    {N + 0x013, Qt::Key_Pause, false, "Pausa", "pause", kb(0x48), 0x13, 0xFF13},
    {N + 0x014, Qt::Key_Menu, false, "Menú", "contextMenu", kb(0x65), 0x5D, 0xFF67},

    {N + 0x101, Qt::Key_F1, false, "F1", "f1", kb(0x3A), 0x70, 0xFFBE},
    {N + 0x102, Qt::Key_F2, false, "F2", "f2", kb(0x3B), 0x71, 0xFFBF},
    {N + 0x103, Qt::Key_F3, false, "F3", "f3", kb(0x3C), 0x72, 0xFFC0},
    {N + 0x104, Qt::Key_F4, false, "F4", "f4", kb(0x3D), 0x73, 0xFFC1},
    {N + 0x105, Qt::Key_F5, false, "F5", "f5", kb(0x3E), 0x74, 0xFFC2},
    {N + 0x106, Qt::Key_F6, false, "F6", "f6", kb(0x3F), 0x75, 0xFFC3},
    {N + 0x107, Qt::Key_F7, false, "F7", "f7", kb(0x40), 0x76, 0xFFC4},
    {N + 0x108, Qt::Key_F8, false, "F8", "f8", kb(0x41), 0x77, 0xFFC5},
    {N + 0x109, Qt::Key_F9, false, "F9", "f9", kb(0x42), 0x78, 0xFFC6},
    {N + 0x10A, Qt::Key_F10, false, "F10", "f10", kb(0x43), 0x79, 0xFFC7},
    {N + 0x10B, Qt::Key_F11, false, "F11", "f11", kb(0x44), 0x7A, 0xFFC8},
    {N + 0x10C, Qt::Key_F12, false, "F12", "f12", kb(0x45), 0x7B, 0xFFC9},
    {N + 0x10D, Qt::Key_F13, false, "F13", "f13", kb(0x68), 0x7C, 0xFFCA},
    {N + 0x10E, Qt::Key_F14, false, "F14", "f14", kb(0x69), 0x7D, 0xFFCB},
    {N + 0x10F, Qt::Key_F15, false, "F15", "f15", kb(0x6A), 0x7E, 0xFFCC},
    {N + 0x110, Qt::Key_F16, false, "F16", "f16", kb(0x6B), 0x7F, 0xFFCD},
    {N + 0x111, Qt::Key_F17, false, "F17", "f17", kb(0x6C), 0x80, 0xFFCE},
    {N + 0x112, Qt::Key_F18, false, "F18", "f18", kb(0x6D), 0x81, 0xFFCF},
    {N + 0x113, Qt::Key_F19, false, "F19", "f19", kb(0x6E), 0x82, 0xFFD0},
    {N + 0x114, Qt::Key_F20, false, "F20", "f20", kb(0x6F), 0x83, 0xFFD1},
    {N + 0x115, Qt::Key_F21, false, "F21", "f21", kb(0x70), 0x84, 0xFFD2},
    {N + 0x116, Qt::Key_F22, false, "F22", "f22", kb(0x71), 0x85, 0xFFD3},
    {N + 0x117, Qt::Key_F23, false, "F23", "f23", kb(0x72), 0x86, 0xFFD4},
    {N + 0x118, Qt::Key_F24, false, "F24", "f24", kb(0x73), 0x87, 0xFFD5},

    {N + 0x200, Qt::Key_0, true, "Num 0", "numpad0", kb(0x62), 0x60, 0xFFB0},
    {N + 0x201, Qt::Key_1, true, "Num 1", "numpad1", kb(0x59), 0x61, 0xFFB1},
    {N + 0x202, Qt::Key_2, true, "Num 2", "numpad2", kb(0x5A), 0x62, 0xFFB2},
    {N + 0x203, Qt::Key_3, true, "Num 3", "numpad3", kb(0x5B), 0x63, 0xFFB3},
    {N + 0x204, Qt::Key_4, true, "Num 4", "numpad4", kb(0x5C), 0x64, 0xFFB4},
    {N + 0x205, Qt::Key_5, true, "Num 5", "numpad5", kb(0x5D), 0x65, 0xFFB5},
    {N + 0x206, Qt::Key_6, true, "Num 6", "numpad6", kb(0x5E), 0x66, 0xFFB6},
    {N + 0x207, Qt::Key_7, true, "Num 7", "numpad7", kb(0x5F), 0x67, 0xFFB7},
    {N + 0x208, Qt::Key_8, true, "Num 8", "numpad8", kb(0x60), 0x68, 0xFFB8},
    {N + 0x209, Qt::Key_9, true, "Num 9", "numpad9", kb(0x61), 0x69, 0xFFB9},
    {N + 0x20A, Qt::Key_Plus, true, "Num +", "numpadAdd", kb(0x57), 0x6B, 0xFFAB},
    {N + 0x20B, Qt::Key_Minus, true, "Num -", "numpadSubtract", kb(0x56), 0x6D, 0xFFAD},
    {N + 0x20C, Qt::Key_Asterisk, true, "Num *", "numpadMultiply", kb(0x55), 0x6A, 0xFFAA},
    {N + 0x20D, Qt::Key_Slash, true, "Num /", "numpadDivide", kb(0x54), 0x6F, 0xFFAF},
    {N + 0x20E, Qt::Key_Period, true, "Num .", "numpadDecimal", kb(0x63), 0x6E, 0xFFAE},
    {N + 0x20F, Qt::Key_Enter, true, "Num Intro", "numpadEnter", kb(0x58), 0x0D, 0xFF8D},

    {N + 0x301, Qt::Key_VolumeMute, false, "Silenciar", "audioVolumeMute", kb(0x7F), 0xAD, 0x1008FF12},
    {N + 0x302, Qt::Key_VolumeDown, false, "Bajar volumen", "audioVolumeDown", kb(0x81), 0xAE, 0x1008FF11},
    {N + 0x303, Qt::Key_VolumeUp, false, "Subir volumen", "audioVolumeUp", kb(0x80), 0xAF, 0x1008FF13},
    {N + 0x304, Qt::Key_MediaTogglePlayPause, false, "Reproducir/Pausa", "mediaPlayPause", consumer(0xCD), 0xB3,
     0x1008FF14},
    {N + 0x305, Qt::Key_MediaStop, false, "Detener", "mediaStop", consumer(0xB7), 0xB2, 0x1008FF15},
    {N + 0x306, Qt::Key_MediaPrevious, false, "Pista anterior", "mediaTrackPrevious", consumer(0xB6), 0xB1,
     0x1008FF16},
    {N + 0x307, Qt::Key_MediaNext, false, "Pista siguiente", "mediaTrackNext", consumer(0xB5), 0xB0, 0x1008FF17},
};

// Character keys of a US layout that also have a physical usage and a name.
struct CharRow {
    char32_t ch;
    const char* name;
    quint32 usage;
};
const CharRow kCharRows[] = {
    {U' ', "space", kb(0x2C)},        {U'-', "minus", kb(0x2D)},      {U'=', "equal", kb(0x2E)},
    {U'[', "bracketLeft", kb(0x2F)},  {U']', "bracketRight", kb(0x30)}, {U'\\', "backslash", kb(0x31)},
    {U';', "semicolon", kb(0x33)},    {U'\'', "quote", kb(0x34)},     {U'`', "backquote", kb(0x35)},
    {U',', "comma", kb(0x36)},        {U'.', "period", kb(0x37)},     {U'/', "slash", kb(0x38)},
};

// Ids from 0x20 up to just below the first named id are characters when printable or a space;
// surrogate halves never are.
bool isCharacterId(qint64 id) {
    if (id < 0x20 || id >= N) return false;
    const auto cp = static_cast<char32_t>(id);
    if (QChar::isSurrogate(cp)) return false;
    return cp == U' ' || QChar::isPrint(cp);
}

// Character ids are lower-cased, so 'A' and 'a' both resolve to the entry for 'a'.
char32_t canonicalChar(char32_t cp) { return QChar::toLower(cp); }

// Labels show the upper-case character, so 'ñ' shows as "Ñ"; the space gets its own word.
QString labelFor(char32_t cp) {
    if (cp == U' ') return QStringLiteral("Espacio");
    const char32_t upper = QChar::toUpper(cp);
    return QString::fromUcs4(&upper, 1);
}

// Builds the key for any character id. The name and usage are filled in only for characters that
// have a table row.
LogicalKey characterKey(char32_t cp) {
    LogicalKey key;
    key.id = cp;
    // Qt names printable keys by their upper-case code point (Key_A = 'A', Key_Ntilde = 'Ñ').
    const char32_t upper = QChar::toUpper(cp);
    // A code point above the 16-bit range gets no Qt key.
    key.qtKey = upper <= 0xFFFF ? int(upper) : 0;
    key.label = labelFor(cp);
    // Latin-1 keysyms equal the code point; other characters use the Unicode keysym range.
    key.x11Keysym = cp <= 0xFF ? quint32(cp) : (0x01000000u | quint32(cp));
    // Only letters, digits and space get a Windows virtual-key code, which is the upper-case
    // character: 'a' gives 0x41.
    if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') || cp == U' ') {
        key.windowsVk = quint32(QChar::toUpper(cp));
    }
    return key;
}

// listed holds the keys in insertion order, and each map holds an index into it. A later key with
// the same map key would replace the earlier index.
struct Tables {
    QList<LogicalKey> listed;
    QHash<qint64, int> byId;
    QHash<QString, int> byName;  // lower-case names
    QHash<quint32, int> byUsage;
    QHash<int, int> byQtKey;     // named non-keypad keys
    QHash<int, int> byKeypadQtKey;

    void add(LogicalKey key) {
        const int index = int(listed.size());
        byId.insert(key.id, index);
        if (!key.name.isEmpty()) byName.insert(key.name.toLower(), index);
        if (key.usageCode) byUsage.insert(key.usageCode, index);
        // Only named keys enter the Qt maps, split by keypad, so the keypad's Key_0 and the
        // character '0' never collide; character keys are reached through fromId instead.
        if (key.id >= N) (key.keypad ? byKeypadQtKey : byQtKey).insert(key.qtKey, index);
        listed.append(std::move(key));
    }

    Tables() {
        // Letters come first, named keyA to keyZ, with usages from 0x04 for 'a' to 0x1D for 'z'.
        for (char32_t c = U'a'; c <= U'z'; ++c) {
            LogicalKey key = characterKey(c);
            key.name = QStringLiteral("key") + QChar(char16_t(QChar::toUpper(c)));
            key.usageCode = kb(0x04 + (c - U'a'));
            add(key);
        }
        for (char32_t c = U'0'; c <= U'9'; ++c) {
            LogicalKey key = characterKey(c);
            key.name = QStringLiteral("digit") + QChar(char16_t(c));
            // In usage order '0' comes after '9': '1' is 0x1E, '9' is 0x26 and '0' is 0x27.
            key.usageCode = kb(c == U'0' ? 0x27 : 0x1E + (c - U'1'));
            add(key);
        }
        for (const CharRow& row : kCharRows) {
            LogicalKey key = characterKey(row.ch);
            key.name = QString::fromLatin1(row.name);
            key.usageCode = row.usage;
            add(key);
        }
        // Named rows are copied field by field, and their ids come from the row rather than from a
        // code point.
        for (const Row& row : kNamedRows) {
            LogicalKey key;
            key.id = row.id;
            key.qtKey = row.qtKey;
            key.keypad = row.keypad;
            key.label = QString::fromUtf8(row.label);
            key.name = QString::fromLatin1(row.name);
            key.usageCode = row.usage;
            key.windowsVk = row.vk;
            key.x11Keysym = row.keysym;
            add(key);
        }
    }
};

const Tables& tables() {
    // The function-local static is built once, on the first lookup, and the language makes its
    // initialisation thread-safe.
    static const Tables t;
    return t;
}

}  // namespace

const QList<LogicalKey>& LogicalKey::table() { return tables().listed; }

std::optional<LogicalKey> LogicalKey::fromId(qint64 id) {
    const Tables& t = tables();
    // A printable character always resolves: from its row when listed, otherwise as a key made on
    // the spot with no name or usage, such as 'ñ'.
    if (isCharacterId(id)) {
        const char32_t cp = canonicalChar(char32_t(id));
        if (auto it = t.byId.constFind(cp); it != t.byId.constEnd()) return t.listed[*it];
        return characterKey(cp);
    }
    // Any other id resolves only when listed, so an unknown named id gives none.
    if (auto it = t.byId.constFind(id); it != t.byId.constEnd()) return t.listed[*it];
    return std::nullopt;
}

// The keypad flag only adds the keypad search, so a keypad key reported without the flag resolves
// as the ordinary key with the same code.
std::optional<LogicalKey> LogicalKey::fromQtKey(int qtKey, bool keypad) {
    const Tables& t = tables();
    if (qtKey == Qt::Key_Enter) keypad = true;  // Qt's Enter is always the keypad's
    // The keypad lookup runs first, and a keypad code with no keypad row falls through to the
    // ordinary keys.
    if (keypad) {
        if (qtKey == Qt::Key_Comma) qtKey = Qt::Key_Period;  // decimal key of Spanish keypads
        if (auto it = t.byKeypadQtKey.constFind(qtKey); it != t.byKeypadQtKey.constEnd()) return t.listed[*it];
    }
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;  // Shift+Tab
    if (auto it = t.byQtKey.constFind(qtKey); it != t.byQtKey.constEnd()) return t.listed[*it];
    // Qt's special keys start at 0x01000000, so anything below is a character code: Qt::Key_A
    // reaches fromId and becomes 'a'.
    if (qtKey > 0 && qtKey < 0x01000000) return fromId(qtKey);
    return std::nullopt;
}

std::optional<LogicalKey> LogicalKey::fromName(QStringView name) {
    const Tables& t = tables();
    // Names match without regard to case, so "F5" and "KEYA" both resolve.
    if (auto it = t.byName.constFind(name.toString().toLower()); it != t.byName.constEnd()) return t.listed[*it];
    return std::nullopt;
}

std::optional<LogicalKey> LogicalKey::fromUsageCode(qint64 usageCode) {
    // Accepts 1 to 0xFFFFFFFF. A value of 0xFFFF or less has no page and is taken as a keyboard
    // usage, so 0x3A and kb(0x3A) both give F1.
    if (usageCode <= 0 || usageCode > 0xFFFFFFFFLL) return std::nullopt;
    quint32 code = quint32(usageCode);
    if (code <= 0xFFFF) code = kb(code);
    const Tables& t = tables();
    if (auto it = t.byUsage.constFind(code); it != t.byUsage.constEnd()) return t.listed[*it];
    return std::nullopt;
}

// Caps Lock is not in this list, so fromQtKey returns it as an ordinary named key.
bool LogicalKey::isModifierQtKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

}  // namespace kaleidra

/*
 * Builds the fixed list of shipped themes from a constant table. Each Row's five interface values
 * are paired by index with kUiNames and its eight team values with kTeamKeys, then wrapped in an
 * AppTheme. all() builds this list on its first call and returns the same static list afterwards;
 * defaultTheme() is its first entry and contains() searches it by id.
 */
#include "BuiltInThemes.h"

namespace kaleidra {

namespace {

// Aggregate initialisation sets any value left out of a row to zero, a fully transparent colour,
// so each row needs exactly five interface values and eight team values.
struct Row {
    const char* id;
    const char* name;
    quint32 ui[5];     // background, surface, primary, text, textSecondary
    quint32 teams[8];  // cnp, gc, pl, bomberos, 061, pc, dt, civil
};

const Row kRows[] = {
    {"default", "Classic Dark",
     {0xFF1A1A1A, 0xFF2A2A2A, 0xFF448AFF, 0xFFFFFFFF, 0xB3FFFFFF},
     {0xFF448AFF, 0xFF4CAF50, 0xFF66E0FF, 0xFFFF5252, 0xFFFF8FD1, 0xFFFF9800, 0xFFCCAA00, 0xFF9E9E9E}},
    {"lollipop_lullaby", "Lollipop Lullaby",
     {0xFFFFF0F5, 0xFFFFE4E1, 0xFFFF80AB, 0xFF4A2C2A, 0xFF8D6E63},
     {0xFF64B5F6, 0xFF81C784, 0xFF4DD0E1, 0xFFFF8A80, 0xFFFF80AB, 0xFFFFB74D, 0xFFFFD54F, 0xFFB0BEC5}},
    {"torch", "TORCH",
     {0xFFFFFFFF, 0xFFF5F5F5, 0xFFFF3D00, 0xFF000000, 0xFF424242},
     {0xFF0000FF, 0xFF008000, 0xFF00BCD4, 0xFFFF0000, 0xFFFF00FF, 0xFFFF9800, 0xFFFFEB3B, 0xFF9E9E9E}},
    {"neon_cyberpunk", "Neon Cyberpunk",
     {0xFF050510, 0xFF101020, 0xFF00FFEA, 0xFFE0E0E0, 0xFFB0B0B0},
     {0xFF2979FF, 0xFF00E676, 0xFF00E5FF, 0xFFFF1744, 0xFFFF4081, 0xFFFF9100, 0xFFFFEA00, 0xFF607D8B}},
    {"midnight_void", "Midnight Void",
     {0xFF000000, 0xFF0F0F0F, 0xFF7C4DFF, 0xFFEEEEEE, 0xFF757575},
     {0xFF304FFE, 0xFF1B5E20, 0xFF0097A7, 0xFFB71C1C, 0xFF880E4F, 0xFFE65100, 0xFFF57F17, 0xFF263238}},
    {"sunset_boulevard", "Sunset Boulevard",
     {0xFF2D1B2E, 0xFF45283C, 0xFFFF8E53, 0xFFFFE0B2, 0xFFD7CCC8},
     {0xFF5C6BC0, 0xFF66BB6A, 0xFF26C6DA, 0xFFEF5350, 0xFFEC407A, 0xFFFFA726, 0xFFFFEE58, 0xFF78909C}},
    {"forest_adventure", "Forest Adventure",
     {0xFF1B2E1B, 0xFF2C412C, 0xFF81C784, 0xFFE8F5E9, 0xFFA5D6A7},
     {0xFF4FC3F7, 0xFF66BB6A, 0xFF26A69A, 0xFFFF7043, 0xFFEC407A, 0xFFFFA726, 0xFFFFEE58, 0xFFB0BEC5}},
    {"ocean_breeze", "Ocean Breeze",
     {0xFF0D47A1, 0xFF1565C0, 0xFF4FC3F7, 0xFFE1F5FE, 0xFFB3E5FC},
     {0xFF2196F3, 0xFF4CAF50, 0xFF00BCD4, 0xFFF44336, 0xFFE91E63, 0xFFFF9800, 0xFFFFEB3B, 0xFF90A4AE}},
    {"deep_space", "Deep Space",
     {0xFF000000, 0xFF121212, 0xFF6200EA, 0xFFFFFFFF, 0xFFB0BEC5},
     {0xFF304FFE, 0xFF00C853, 0xFF00B8D4, 0xFFD50000, 0xFFC51162, 0xFFFF6D00, 0xFFFFD600, 0xFF455A64}},
    // For low vision: every text and team colour at least 7:1 against the background and surface.
    {"high_contrast", "Alto contraste",
     {0xFF000000, 0xFF0A0A0A, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF},
     {0xFF8CC8FF, 0xFF66FF66, 0xFF00FFFF, 0xFFFF8080, 0xFFFFA6E0, 0xFFFFB347, 0xFFFFFF00, 0xFFD8D8D8}},
};

// The positions in these arrays must stay in step with the columns of Row. The team keys are lower
// case, which is the case getTeamColor tries first.
const char* const kUiNames[5] = {"background", "surface", "primary", "text", "textSecondary"};
const char* const kTeamKeys[8] = {"cnp", "gc", "pl", "bomberos", "061", "pc", "dt", "civil"};

QList<AppTheme> build() {
    QList<AppTheme> themes;
    for (const Row& row : kRows) {
        AppTheme::Colors colors;
        for (int i = 0; i < 5; ++i) colors.append({QLatin1String(kUiNames[i]), QColor::fromRgba(row.ui[i])});
        AppTheme::Colors teams;
        for (int i = 0; i < 8; ++i) teams.append({QLatin1String(kTeamKeys[i]), QColor::fromRgba(row.teams[i])});
        themes.append(AppTheme(QLatin1String(row.id), QLatin1String(row.name), colors, teams));
    }
    return themes;
}

}  // namespace

// A function-local static, so the table is built once, on first use, and the returned reference
// stays valid for the rest of the program.
const QList<AppTheme>& BuiltInThemes::all() {
    static const QList<AppTheme> themes = build();
    return themes;
}

// This is the first row of kRows, so moving rows changes the default. The table is never empty, so
// first() always has an entry.
const AppTheme& BuiltInThemes::defaultTheme() { return all().first(); }

// Exact, case-sensitive match over the ids, in table order.
bool BuiltInThemes::contains(const QString& id) {
    for (const AppTheme& theme : all()) {
        if (theme.id() == id) return true;
    }
    return false;
}

}  // namespace kaleidra

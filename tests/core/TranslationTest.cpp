#include "core/Translation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>

namespace
{
    /** Every "%1" to "%9" in a text, with repeats, in order of appearance. */
    std::multiset<juce::String> placeholdersIn (const juce::String& text)
    {
        std::multiset<juce::String> found;

        for (int i = text.indexOfChar ('%'); i >= 0 && i + 1 < text.length(); i = text.indexOfChar (i + 1, '%'))
            if (juce::CharacterFunctions::isDigit (text[i + 1]))
                found.insert (text.substring (i, i + 2));

        return found;
    }

    /** Restores the current language after a test that switches it. */
    class LanguageTest : public testing::Test
    {
    protected:
        void TearDown() override { tk::setLanguage (tk::languages::english); }
    };

    /** Sets an environment variable for one scope and puts the old value back. */
    struct ScopedEnv
    {
        ScopedEnv (const char* n, const char* value) : name (n)
        {
            if (const auto* old = std::getenv (name))
                previous = old, hadValue = true;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnv()
        {
            if (hadValue)
                setenv (name, previous.c_str(), 1);
            else
                unsetenv (name);
        }

        const char* name;
        std::string previous;
        bool hadValue = false;
    };
}

//==============================================================================
TEST (TranslationTable, EveryRowIsCompleteWithTheKeysPlaceholders)
{
    const auto rows = tk::translationTableRows();
    ASSERT_GT (rows.size(), 0u);
    ASSERT_EQ (rows.size() % 4, 0u);

    std::set<juce::String> keys;

    for (size_t i = 0; i < rows.size(); i += 4)
    {
        const auto key = juce::String::fromUTF8 (rows[i]);
        SCOPED_TRACE (rows[i]);
        EXPECT_TRUE (keys.insert (key).second) << "the key occurs twice";

        for (size_t column = 0; column < 4; ++column)
        {
            ASSERT_NE (rows[i + column], nullptr);
            const auto text = juce::String::fromUTF8 (rows[i + column]);
            EXPECT_TRUE (text.trim().isNotEmpty()) << "column " << column;
            EXPECT_EQ (placeholdersIn (text), placeholdersIn (key)) << "column " << column << ": " << rows[i + column];
            EXPECT_EQ (text.containsChar ('\n'), key.containsChar ('\n')) << "column " << column;
        }
    }

    EXPECT_EQ (tk::translationTable().size(), keys.size());
}

TEST_F (LanguageTest, ArgumentsFillEveryPlaceholderOfEveryRowInEveryLanguage)
{
    const juce::String args[] = { "<first>", "<second>", "<third>", "<fourth>" };

    for (int language = tk::languages::spanish; language < tk::languages::count; ++language)
    {
        tk::setLanguage (language);

        for (const auto& [key, texts] : tk::translationTable())
        {
            SCOPED_TRACE (key.toStdString() + " / " + tk::languageCode (language).toStdString());
            const auto filled = tk::translate (key, args[0], args[1], args[2], args[3]);

            EXPECT_TRUE (placeholdersIn (filled).empty()) << filled;

            for (int n = 0; n < 4; ++n)
                EXPECT_EQ (filled.contains (args[n]), key.contains ("%" + juce::String (n + 1))) << filled;

            EXPECT_EQ (tk::translate (key), texts[(size_t) (language - 1)]);
        }
    }
}

TEST_F (LanguageTest, EnglishGivesEveryTextBackUnchanged)
{
    tk::setLanguage (tk::languages::english);

    for (const auto& [key, texts] : tk::translationTable())
        EXPECT_EQ (tk::translate (key), key);

    EXPECT_EQ (tk::translate ("song.mp3"), "song.mp3");
}

TEST_F (LanguageTest, OnlyTheExactKeyIsLookedUp)
{
    tk::setLanguage (tk::languages::spanish);

    EXPECT_EQ (tk::translate ("OPEN"), "ABRIR");
    EXPECT_EQ (tk::translate (juce::String ("OPEN")), "ABRIR");
    EXPECT_EQ (tk::translate ("open"), "open");
    EXPECT_EQ (tk::translate ("OPEN "), "OPEN ");
    EXPECT_EQ (tk::translate ("my song.wav"), "my song.wav");
}

TEST_F (LanguageTest, NullAndEmptyTextsComeBackEmpty)
{
    tk::setLanguage (tk::languages::japanese);

    EXPECT_EQ (tk::translate (static_cast<const char*> (nullptr)), juce::String());
    EXPECT_EQ (tk::translate (""), juce::String());
}

TEST_F (LanguageTest, ATranslationMayPutThePlaceholdersInAnotherOrder)
{
    tk::setLanguage (tk::languages::japanese);

    const auto text = tk::translate ("bar %1 in %2", "3", "5/4");

    EXPECT_EQ (text, juce::String::fromUTF8 ("3 小節目は 5/4"));
    EXPECT_LT (text.indexOf ("3"), text.indexOf (juce::String::fromUTF8 ("小節目")));
}

TEST_F (LanguageTest, LaterStepsReplacePlaceholdersThatEarlierArgumentsBroughtIn)
{
    tk::setLanguage (tk::languages::english);

    const auto text = tk::translate ("Spot %1 of %2 at %3: press PLAY and listen with the METRONOME on.",
                                     "%2", "x", "y");

    EXPECT_TRUE (text.startsWith ("Spot x of x at y")) << text;
}

TEST_F (LanguageTest, UnknownLanguageNumbersReadAsEnglish)
{
    for (const int language : { -1, 4, 99 })
    {
        tk::setLanguage (language);
        EXPECT_EQ (tk::translate ("OPEN"), "OPEN");
    }
}

//==============================================================================
TEST (Languages, CodesMapToLanguages)
{
    struct Row { const char* code; int language; };
    const Row rows[] = {
        { "  ES-mx ", tk::languages::spanish },
        { "es", tk::languages::spanish },
        { "zh_CN", tk::languages::chinese },
        { "japanese", tk::languages::japanese },
        { "ja", tk::languages::japanese },
        { "en", tk::languages::english },
        { "fr", tk::languages::english },
        { "", tk::languages::english },
        { "e", tk::languages::english },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.code);
        EXPECT_EQ (tk::languageFromCode (r.code), r.language);
    }
}

TEST (Languages, CodesAndNamesRoundTrip)
{
    const auto names = tk::languageNames();
    ASSERT_EQ (names.size(), tk::languages::count);
    EXPECT_EQ (names[tk::languages::english], "English");
    EXPECT_EQ (names[tk::languages::japanese], juce::String::fromUTF8 ("日本語"));

    for (int language = 0; language < tk::languages::count; ++language)
        EXPECT_EQ (tk::languageFromCode (tk::languageCode (language)), language);

    EXPECT_EQ (tk::languageCode (7), "en");
    EXPECT_EQ (tk::languageCode (-1), "en");
}

TEST (Languages, LocaleNamesGiveTheirLanguage)
{
    struct Row { const char* locale; const char* code; int language; };
    const Row rows[] = {
        { "es_ES.UTF-8", "es", tk::languages::spanish },
        { "zh_CN.UTF-8", "zh", tk::languages::chinese },
        { "ja_JP.UTF-8", "ja", tk::languages::japanese },
        { "de_DE@euro", "de", tk::languages::english },
        { "C.UTF-8", "en", tk::languages::english },
        { "POSIX", "en", tk::languages::english },
        { "C", "en", tk::languages::english },
        { "", "en", tk::languages::english },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.locale);
        EXPECT_EQ (tk::languageCodeFromLocale (r.locale), r.code);
        EXPECT_EQ (tk::languageFromCode (tk::languageCodeFromLocale (r.locale)), r.language);
    }
}

TEST (Languages, SystemLanguageFollowsTheLocaleVariablesInOrder)
{
    {
        ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "ja");
    }
    {
        ScopedEnv all ("LC_ALL", ""), messages ("LC_MESSAGES", "zh_CN.UTF-8"), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "zh");
    }
    {
        ScopedEnv all ("LC_ALL", "es_ES.UTF-8"), messages ("LC_MESSAGES", "zh_CN.UTF-8"), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "es");
    }
    {
        ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", nullptr);
        EXPECT_EQ (tk::systemLanguageCode(), "en");
    }
}

#if JUCE_WINDOWS
TEST (Languages, WindowsLanguageIdsGiveTheirLanguage)
{
    struct Row { unsigned short id; const char* code; int language; };
    const Row rows[] = {
        { 0x0409, "en", tk::languages::english },   // English (United States)
        { 0x0809, "en", tk::languages::english },   // English (United Kingdom)
        { 0x0c0a, "es", tk::languages::spanish },   // Spanish (Spain)
        { 0x080a, "es", tk::languages::spanish },   // Spanish (Mexico)
        { 0x0804, "zh", tk::languages::chinese },   // Chinese (PRC)
        { 0x0411, "ja", tk::languages::japanese },
        { 0x0407, "de", tk::languages::english },
        { 0, "en", tk::languages::english },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        EXPECT_EQ (tk::languageCodeFromWindowsLanguageId (r.id), r.code);
        EXPECT_EQ (tk::languageFromCode (tk::languageCodeFromWindowsLanguageId (r.id)), r.language);
    }
}
#endif

//==============================================================================
namespace
{
    /** The row of a key in the table: English, Spanish, Chinese, Japanese. */
    std::array<juce::String, 4> rowOf (const juce::String& key)
    {
        const auto& table = tk::translationTable();
        const auto found = table.find (key);

        if (found == table.end())
            return { key, {}, {}, {} };

        return { key, found->second[0], found->second[1], found->second[2] };
    }

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    /** True when "Tiklo" stands a space apart from kana or kanji on either side. */
    bool spaceBetweenTikloAndJapanese (const juce::String& text)
    {
        const auto japanese = [] (juce::juce_wchar c) { return c >= 0x3040 && c < 0xa000; };

        for (int i = text.indexOf ("Tiklo"); i >= 0; i = text.indexOf (i + 1, "Tiklo"))
        {
            const int after = i + 5;

            if ((after + 1 < text.length() && text[after] == ' ' && japanese (text[after + 1]))
                || (i >= 2 && text[i - 1] == ' ' && japanese (text[i - 2])))
                return true;
        }

        return false;
    }
}

TEST (TranslationTable, RowsReadAsAMusicianSaysIt)
{
    struct Row { const char* key; const char* es; const char* zh; const char* ja; };
    const Row rows[] = {
        // rows every translator starts from, word for word
        { "OPEN", "ABRIR", "打开", "開く" },
        { "THE 1", "EL 1", "第一拍", "1拍目" },
        { "Reading", "Leyendo", "读取中", "読み込み中" },
        { "Warped: %1 BPM, the 1 at %2 s.", "Warpeado: %1 BPM, el 1 a los %2 s.", "已变速：%1 BPM，第一拍在 %2 秒。", "ワープ完了：%1 BPM、1拍目は %2 秒。" },
        { "Cancelled", "Cancelado", "已取消", "キャンセルしました" },
        { "bar %1 in %2", "compás %1 en %2", "第 %1 小节为 %2", "%1 小節目は %2" },
        { "Choose 40 to 250 BPM.", "Elige de 40 a 250 BPM.", "请选择 40 到 250 BPM。", "40〜250 BPMを選んで。" },
        { "Nothing to undo.", "Nada que deshacer.", "没有可撤销的操作。", "元に戻す操作はありません。" },
        // meanings a musician would otherwise misread
        { "%1 NOT READ", "%1 ILEGIBLES", nullptr, nullptr },
        { "Tiklo Batch", "Lote de Tiklo", nullptr, nullptr },
        { "THE 1 IS HERE FROM NOW ON", "EL 1 AQUÍ, DE AQUÍ EN ADELANTE", "从这里起以此为第一拍", "以降はここを1拍目に" },
        { "FIT", "VER TODO", "全览", "全体" },
        { "BACK OFF", nullptr, "悠着点", "やめておく" },
        { "The 1 sure", nullptr, "第一拍可靠", "1拍目確実" },
        { "CHECK spots", nullptr, "待检查处", nullptr },
        { "SPEECH", nullptr, nullptr, "話し声" },
        { "YOUR DAW", nullptr, nullptr, "お使いのDAW" },
        { "arrangement", "Arrangement", nullptr, nullptr },
        { "session", "Session", nullptr, nullptr },
        { "vocal, loose", "voz, timing suelto", "人声，节奏松散", "ボーカル、タイミングがルーズ" },
        { "%1 s, not sure", "%1 s, dudoso", nullptr, nullptr },
        { "at %1 s, not sure", "a los %1 s, dudoso", nullptr, nullptr },
        { "left out: %1", "excluido: %1", nullptr, nullptr },
        { "%1 left out: see the report in that folder.", "Excluidos: %1. Mira el informe en esa carpeta.", nullptr, nullptr },
        { "The 1 at %1 is out: the bars count on as before. %2 undoes it.",
          "Se quitó el 1 en %1: los compases siguen contando como antes. %2 lo deshace.", nullptr, nullptr },
        { "KEEP IT", "CONSERVARLO", nullptr, nullptr },
        { "KEEP THE BATCH", "CONSERVAR EL LOTE", nullptr, nullptr },
        { "Skip this version", "Omitir esta versión", nullptr, nullptr },
        { "The set in 4/4.", "El Set en 4/4.", "整个 Live Set 为 4/4。", nullptr },
        { "The track runs at %1 BPM: the closer you stay, the cleaner it sounds.", nullptr, nullptr,
          "このトラックは %1 BPMです：近いテンポほどクリーンに鳴ります。" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.key);
        const auto row = rowOf (r.key);
        ASSERT_TRUE (row[1].isNotEmpty()) << "no such row";

        const char* expected[] = { r.es, r.zh, r.ja };

        for (size_t column = 0; column < 3; ++column)
        {
            if (expected[column] == nullptr)
                continue;

            EXPECT_EQ (row[column + 1], utf8 (expected[column])) << "column " << column + 1;
        }
    }

    struct Part { const char* key; int column; const char* contains; const char* never; };
    const Part parts[] = {
        { "Nothing sent: Live is playing. Stop Live, click the bar on your track, then SEND again.", 1, "Detén Live", "Para Live" },
        { "Over 20 % away: left out.", 3, "20 %超", "以上" },
        { "left out: %1 BPM is more than 20 % away from its own %2 BPM", 3, "20 %超", "以上" },
        { "The track in it is forgotten (the file itself stays where it is).", 1, "se quita de la lista", "olvida" },
        { "The 1 moved a beat earlier: the first 1 at %1 s. Press PLAY and listen to the high click.", 2, "首个第一拍", "第一个第一拍" },
    };
    const char* clock = "How many warp markers go to Live: every beat, every bar or every 8 bars. Between two markers the music "
                        "keeps its own timing: fine on a track made on a clock, looser on a live drummer.";

    for (const auto& p : parts)
    {
        SCOPED_TRACE (p.key);
        const auto text = rowOf (p.key)[(size_t) p.column];
        EXPECT_TRUE (text.contains (utf8 (p.contains))) << text;
        EXPECT_FALSE (text.contains (utf8 (p.never))) << text;
    }

    EXPECT_TRUE (rowOf (clock)[1].contains ("programado a click"));
    EXPECT_TRUE (rowOf (clock)[2].contains (utf8 ("卡着网格制作的曲子")));
    EXPECT_TRUE (rowOf (clock)[3].contains (utf8 ("打ち込みの曲")));
}

TEST (TranslationTable, LivesOwnWordsAreUsedTheSameWayInEveryRow)
{
    // Live's nouns as its users know them; the first rows translators start from keep their wording.
    const juce::String keptAsPrinted = "Warped: %1 BPM, the 1 at %2 s.";

    for (const auto& [key, texts] : tk::translationTable())
    {
        SCOPED_TRACE (key);
        const auto& es = texts[0];
        const auto& zh = texts[1];
        const auto& ja = texts[2];

        EXPECT_FALSE (es.containsIgnoreCase ("arreglo") || es.containsIgnoreCase (utf8 ("sesión"))) << es;
        EXPECT_FALSE (es.contains ("marcador warp") || es.contains ("marcadores warp")) << "Live's Warp: " << es;
        EXPECT_FALSE (es.containsIgnoreCase (utf8 ("canción"))) << "a song is a tema: " << es;
        EXPECT_FALSE (es.contains (" set ") || es.contains (" set,") || es.contains (" set.")) << "Live's Set: " << es;
        EXPECT_FALSE (zh.replace ("Live Set", {}).contains ("Set")) << "Live's Set: " << zh;

        if (key != keptAsPrinted)
        {
            EXPECT_FALSE (zh.contains (utf8 ("变速"))) << zh;
        }

        EXPECT_FALSE (zh.contains (utf8 ("第一个第一拍"))) << zh;

        EXPECT_FALSE (ja.contains ("Live Set")) << ja;
        EXPECT_EQ (ja.replace (utf8 ("Liveセット"), {}).contains (utf8 ("セット")), false) << ja;
        EXPECT_FALSE (ja.contains (utf8 ("スピーチ")) || ja.contains (utf8 ("あなた"))) << ja;
        EXPECT_FALSE (ja.contains (utf8 ("か所"))) << "one spelling: 箇所; " << ja;
        EXPECT_FALSE (spaceBetweenTikloAndJapanese (ja)) << ja;
    }
}

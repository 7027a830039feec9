/*
 * Checks the translation table, the lookup with its placeholder filling, and the choice of a
 * language from codes, locale names and environment variables. The table tests read the rows
 * directly and hold them to rules on completeness, wording and spacing, while the lookup tests
 * switch the current language and call translate. That language and the environment are shared by
 * the whole process, so a fixture and a scope guard put them back. Helpers turn a key into a
 * four-column row whose column numbers match the language numbers, with English at 0.
 */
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
        // A multiset compares equal whatever the position of the placeholders, yet still counts
        // them. A translation may therefore move "%1" behind "%2", but using "%1" twice where the
        // key has it once is a difference.
        std::multiset<juce::String> found;

        // The bound on i + 1 keeps a percent sign at the very end from being read past. A percent
        // sign without a digit behind it is plain text: "Over 20 % away" yields nothing, "bar %1
        // in %2" yields "%1" and "%2".
        for (int i = text.indexOfChar ('%'); i >= 0 && i + 1 < text.length(); i = text.indexOfChar (i + 1, '%'))
            if (juce::CharacterFunctions::isDigit (text[i + 1]))
                found.insert (text.substring (i, i + 2));

        return found;
    }

    /** Restores the current language after a test that switches it. */
    class LanguageTest : public testing::Test
    {
    protected:
        // Runs after a failed assertion too, so the next test starts in English whatever happened
        // in this one.
        void TearDown() override { tk::setLanguage (tk::languages::english); }
    };

    /** Sets an environment variable for one scope and puts the old value back. */
    struct ScopedEnv
    {
        // A null value removes the variable for the scope, while "" sets it to an empty text. The
        // tests need both cases.
        ScopedEnv (const char* n, const char* value) : name (n)
        {
            // The old value is copied into a string before the variable changes, because the
            // pointer from getenv may no longer be valid after setenv or unsetenv.
            if (const auto* old = std::getenv (name))
                previous = old, hadValue = true;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnv()
        {
            // Both an unset variable and an empty one leave `previous` empty. The flag tells them
            // apart, so an unset variable is removed again instead of being left behind as "".
            if (hadValue)
                setenv (name, previous.c_str(), 1);
            else
                unsetenv (name);
        }

        // Only the pointer is kept, so the name must outlive the object. String literals do.
        const char* name;
        std::string previous;
        bool hadValue = false;
    };
}

//==============================================================================
TEST (TranslationTable, EveryRowIsCompleteWithTheKeysPlaceholders)
{
    // The rows form one flat list with four entries per row: the English key, then Spanish,
    // Chinese and Japanese. A size that isn't a multiple of four means an entry was dropped or
    // added somewhere, and every row after it would be read shifted, so the test stops there.
    const auto rows = tk::translationTableRows();
    ASSERT_GT (rows.size(), 0u);
    ASSERT_EQ (rows.size() % 4, 0u);

    std::set<juce::String> keys;

    for (size_t i = 0; i < rows.size(); i += 4)
    {
        const auto key = juce::String::fromUTF8 (rows[i]);
        SCOPED_TRACE (rows[i]);
        // insert reports false in `second` when the key is already in the set, which is how a
        // duplicate row is found.
        EXPECT_TRUE (keys.insert (key).second) << "the key occurs twice";

        // Column 0 is the key itself. Its comparisons with the key hold trivially, but it still
        // has to be more than blanks.
        for (size_t column = 0; column < 4; ++column)
        {
            ASSERT_NE (rows[i + column], nullptr);
            const auto text = juce::String::fromUTF8 (rows[i + column]);
            EXPECT_TRUE (text.trim().isNotEmpty()) << "column " << column;
            // A placeholder missing from a translation would silently drop its argument, and an
            // extra one would stay visible as "%3" or be filled with something the English text
            // never mentions.
            EXPECT_EQ (placeholdersIn (text), placeholdersIn (key)) << "column " << column << ": " << rows[i + column];
            // Only the presence of a line break is compared, not the number or place of the
            // breaks.
            EXPECT_EQ (text.containsChar ('\n'), key.containsChar ('\n')) << "column " << column;
        }
    }

    // The lookup table must hold as many entries as there are distinct keys, so no row got lost
    // between the list and the table.
    EXPECT_EQ (tk::translationTable().size(), keys.size());
}

TEST_F (LanguageTest, ArgumentsFillEveryPlaceholderOfEveryRowInEveryLanguage)
{
    // The angle brackets make these values easy to tell from the words of a row. They hold no
    // percent sign, since the check for leftover placeholders would otherwise count the argument
    // itself.
    const juce::String args[] = { "<first>", "<second>", "<third>", "<fourth>" };

    // English is left out because the table has no column for it; the key is the English text.
    for (int language = tk::languages::spanish; language < tk::languages::count; ++language)
    {
        tk::setLanguage (language);

        for (const auto& [key, texts] : tk::translationTable())
        {
            SCOPED_TRACE (key.toStdString() + " / " + tk::languageCode (language).toStdString());
            // All four arguments are passed whatever the key uses. The surplus ones must vanish
            // without a trace.
            const auto filled = tk::translate (key, args[0], args[1], args[2], args[3]);

            EXPECT_TRUE (placeholdersIn (filled).empty()) << filled;

            // Argument n belongs to placeholder n + 1. For a key with "%1" alone the result must
            // contain "<first>" and none of the other three.
            for (int n = 0; n < 4; ++n)
                EXPECT_EQ (filled.contains (args[n]), key.contains ("%" + juce::String (n + 1))) << filled;

            // Without arguments the text comes back raw, placeholders included. The translations
            // start with Spanish at index 0, hence language - 1.
            EXPECT_EQ (tk::translate (key), texts[(size_t) (language - 1)]);
        }
    }
}

TEST_F (LanguageTest, EnglishGivesEveryTextBackUnchanged)
{
    tk::setLanguage (tk::languages::english);

    for (const auto& [key, texts] : tk::translationTable())
        EXPECT_EQ (tk::translate (key), key);

    // A text that isn't a key, such as a file name, passes through as it is.
    EXPECT_EQ (tk::translate ("song.mp3"), "song.mp3");
}

TEST_F (LanguageTest, OnlyTheExactKeyIsLookedUp)
{
    tk::setLanguage (tk::languages::spanish);

    // A literal and a juce::String must give the same answer. The lines after them show that a
    // difference in case or one trailing space is enough to miss the row, and that a miss returns
    // the input.
    EXPECT_EQ (tk::translate ("OPEN"), "ABRIR");
    EXPECT_EQ (tk::translate (juce::String ("OPEN")), "ABRIR");
    EXPECT_EQ (tk::translate ("open"), "open");
    EXPECT_EQ (tk::translate ("OPEN "), "OPEN ");
    EXPECT_EQ (tk::translate ("my song.wav"), "my song.wav");
}

TEST_F (LanguageTest, NullAndEmptyTextsComeBackEmpty)
{
    tk::setLanguage (tk::languages::japanese);

    // The cast gives the null the type of a C string. The result is an empty text, the same as for
    // "".
    EXPECT_EQ (tk::translate (static_cast<const char*> (nullptr)), juce::String());
    EXPECT_EQ (tk::translate (""), juce::String());
}

TEST_F (LanguageTest, ATranslationMayPutThePlaceholdersInAnotherOrder)
{
    tk::setLanguage (tk::languages::japanese);

    // English puts the word before the number, "bar 3", while the Japanese row is "%1 小節目は %2" and
    // puts the number first. In the result "3" stands at index 0 and the word at index 2, so code
    // that calls translate can't rely on the English word order.
    const auto text = tk::translate ("bar %1 in %2", "3", "5/4");

    EXPECT_EQ (text, juce::String::fromUTF8 ("3 小節目は 5/4"));
    EXPECT_LT (text.indexOf ("3"), text.indexOf (juce::String::fromUTF8 ("小節目")));
}

TEST_F (LanguageTest, LaterStepsReplacePlaceholdersThatEarlierArgumentsBroughtIn)
{
    tk::setLanguage (tk::languages::english);

    // The placeholders are filled one after another, not in one pass. "Spot %1 of %2 at %3" first
    // becomes "Spot %2 of %2 at %3", then "Spot x of x at %3", then "Spot x of x at y". Filling
    // them in a single pass would give "Spot %2 of x at y" and fail here. An argument that itself
    // holds "%2" is thus changed by the next step.
    const auto text = tk::translate ("Spot %1 of %2 at %3: press PLAY and listen with the METRONOME on.",
                                     "%2", "x", "y");

    EXPECT_TRUE (text.startsWith ("Spot x of x at y")) << text;
}

TEST_F (LanguageTest, UnknownLanguageNumbersReadAsEnglish)
{
    // One number below the range, the first one above the four languages, and one far above it.
    // Setting such a number must not index outside a row.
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
    // Spaces around the code, its case and whatever follows the first two letters make no
    // difference in these rows: "  ES-mx " counts as "es", and "japanese" as "ja". Codes without a
    // translation, a single letter and an empty text all give English.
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
    // The position in the list is the language number, and the Japanese entry is written in
    // Japanese, not in English.
    const auto names = tk::languageNames();
    ASSERT_EQ (names.size(), tk::languages::count);
    EXPECT_EQ (names[tk::languages::english], "English");
    EXPECT_EQ (names[tk::languages::japanese], juce::String::fromUTF8 ("日本語"));

    // The two functions must be each other's inverse for every valid number. A language added to
    // one but not to the other would come back as English here.
    for (int language = 0; language < tk::languages::count; ++language)
        EXPECT_EQ (tk::languageFromCode (tk::languageCode (language)), language);

    // Numbers outside the range get the English code, in step with how setLanguage treats them.
    EXPECT_EQ (tk::languageCode (7), "en");
    EXPECT_EQ (tk::languageCode (-1), "en");
}

TEST (Languages, LocaleNamesGiveTheirLanguage)
{
    struct Row { const char* locale; const char* code; int language; };
    // The region, the encoding and the "@" part are cut off, so "zh_CN.UTF-8" leaves "zh". "de"
    // stays "de" even though it has no translation; it turns into English only in the next step.
    // "C", "POSIX" and an empty name hold no language at all and give "en" at once.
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
        // LC_ALL goes before LC_MESSAGES, and LC_MESSAGES before LANG. Every block sets or removes
        // all three, so the environment the tests are run in can't leak into the result, and its
        // braces let the guards restore the old values before the next block saves them.
        ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "ja");
    }
    {
        // An empty LC_ALL counts as not set, so the search moves on to LC_MESSAGES and finds "zh".
        ScopedEnv all ("LC_ALL", ""), messages ("LC_MESSAGES", "zh_CN.UTF-8"), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "zh");
    }
    {
        // With all three filled, LC_ALL decides and the other two are ignored.
        ScopedEnv all ("LC_ALL", "es_ES.UTF-8"), messages ("LC_MESSAGES", "zh_CN.UTF-8"), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "es");
    }
    {
        // With nothing to go by, the answer is English, not an empty code.
        ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", nullptr);
        EXPECT_EQ (tk::systemLanguageCode(), "en");
    }
}

//==============================================================================
namespace
{
    /** The row of a key in the table: English, Spanish, Chinese, Japanese. */
    std::array<juce::String, 4> rowOf (const juce::String& key)
    {
        const auto& table = tk::translationTable();
        const auto found = table.find (key);

        // An unknown key gives a row with three empty translations. A mistyped key in a test then
        // shows up as a failed comparison instead of reading past the end of the table.
        if (found == table.end())
            return { key, {}, {}, {} };

        return { key, found->second[0], found->second[1], found->second[2] };
    }

    // juce::String takes a plain char pointer as ASCII, so literals with accents, kana or Chinese
    // characters have to pass through fromUTF8 to compare correctly.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    /** True when "Tiklo" stands a space apart from kana or kanji on either side. */
    bool spaceBetweenTikloAndJapanese (const juce::String& text)
    {
        // Runs from the first kana to the end of the common kanji. Latin letters, digits and
        // full-width punctuation such as "：" fall outside, so a space next to those is accepted.
        const auto japanese = [] (juce::juce_wchar c) { return c >= 0x3040 && c < 0xa000; };

        for (int i = text.indexOf ("Tiklo"); i >= 0; i = text.indexOf (i + 1, "Tiklo"))
        {
            // Five is the length of "Tiklo", so this is the index of the character right behind
            // the word.
            const int after = i + 5;

            // Both sides need two more characters, the space and the letter beyond it, and the
            // bounds make sure they exist. "Tiklo が" and "が Tiklo" are found; "Tikloが" and "Tiklo
            // BPM" are not.
            if ((after + 1 < text.length() && text[after] == ' ' && japanese (text[after + 1]))
                || (i >= 2 && text[i - 1] == ' ' && japanese (text[i - 2])))
                return true;
        }

        return false;
    }
}

TEST (TranslationTable, RowsReadAsAMusicianSaysIt)
{
    // A null column is not checked, so a row can pin down just the languages in which its wording
    // matters.
    struct Row { const char* key; const char* es; const char* zh; const char* ja; };
    const Row rows[] = {
        // rows every translator starts from, word for word; two are mended: "已变速" says the speed
        // changed where the toggle above reads "已 Warp", and "選んで" was the one casual command
        { "OPEN", "ABRIR", "打开", "開く" },
        { "THE 1", "EL 1", "第一拍", "1拍目" },
        { "Reading", "Leyendo", "读取中", "読み込み中" },
        { "Warped: %1 BPM, the 1 at %2 s.", "Warpeado: %1 BPM, el 1 a los %2 s.", "已 Warp：%1 BPM，第一拍在 %2 秒。", "ワープ完了：%1 BPM、1拍目は %2 秒。" },
        { "Cancelled", "Cancelado", "已取消", "キャンセルしました" },
        { "bar %1 in %2", "compás %1 en %2", "第 %1 小节为 %2", "%1 小節目は %2" },
        { "Choose 40 to 250 BPM.", "Elige de 40 a 250 BPM.", "请选择 40 到 250 BPM。", "40〜250 BPMを選んでください。" },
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
        { "vocal, loose", "voz, timing suelto", "人声，节奏松散", "ボーカル、ルーズ" },
        { "%1 s, not sure", "%1 s, dudoso", nullptr, nullptr },
        { "at %1 s, not sure", "a los %1 s, dudoso", nullptr, nullptr },
        { "left out: %1", "excluido: %1", nullptr, nullptr },
        { "%1 left out: see the report in that folder.", "Excluidos: %1. Mira el informe en esa carpeta.", nullptr, nullptr },
        { "The 1 at %1 is out: the bars count on as before. %2 undoes it.",
          "Se ha quitado el 1 en %1: los compases siguen contando como antes. %2 lo deshace.", nullptr, nullptr },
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
        // An empty Spanish column is taken to mean that the key isn't in the table. This assertion
        // ends the whole test at the first such key, whereas a wrong wording further down is
        // reported and the loop goes on.
        ASSERT_TRUE (row[1].isNotEmpty()) << "no such row";

        const char* expected[] = { r.es, r.zh, r.ja };

        for (size_t column = 0; column < 3; ++column)
        {
            if (expected[column] == nullptr)
                continue;

            // `expected` starts with Spanish but `row` starts with English, so expected[0] is
            // compared with row[1].
            EXPECT_EQ (row[column + 1], utf8 (expected[column])) << "column " << column + 1;
        }
    }

    // Checks a fragment instead of a whole text, so the rest of the sentence may be reworded.
    // `column` counts as in rowOf: 1 is Spanish, 2 Chinese, 3 Japanese.
    struct Part { const char* key; int column; const char* contains; const char* never; };
    // The rejected fragments are wordings that say something else or read badly. "Para Live" can
    // be read as "for Live" and not as an order to stop it, and "以上" includes the limit itself,
    // while the rows are about more than 20 %.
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
        // This check also catches a key that isn't in the table: its text is empty, which on its
        // own would satisfy the check for the rejected fragment.
        EXPECT_TRUE (text.contains (utf8 (p.contains))) << text;
        EXPECT_FALSE (text.contains (utf8 (p.never))) << text;
    }

    // This one key is checked in all three languages, each with its own phrase for music made on a
    // grid.
    EXPECT_TRUE (rowOf (clock)[1].contains ("programado a click"));
    EXPECT_TRUE (rowOf (clock)[2].contains (utf8 ("卡着网格制作的曲子")));
    EXPECT_TRUE (rowOf (clock)[3].contains (utf8 ("打ち込みの曲")));
}

TEST (TranslationTable, LivesOwnWordsAreUsedTheSameWayInEveryRow)
{
    // Live's nouns as its manuals write them: "Live Set" in Spanish too, "Clip" and the
    // Arrangement and Session 界面 in Chinese.
    for (const auto& [key, texts] : tk::translationTable())
    {
        SCOPED_TRACE (key);
        const auto& es = texts[0];
        const auto& zh = texts[1];
        const auto& ja = texts[2];

        // Spanish keeps the English names Arrangement and Session, so the translated words are
        // refused in any mix of upper and lower case.
        EXPECT_FALSE (es.containsIgnoreCase ("arreglo") || es.containsIgnoreCase (utf8 ("sesión"))) << es;
        EXPECT_FALSE (es.contains ("marcador warp") || es.contains ("marcadores warp")) << "Live's Warp: " << es;
        EXPECT_FALSE (es.containsIgnoreCase (utf8 ("canción"))) << "a song is a tema: " << es;
        // The search is case-sensitive: "Live Set" and "El Set" pass, and a lower-case "set"
        // standing as a word of its own does not.
        EXPECT_FALSE (es.contains (" set ") || es.contains (" set,") || es.contains (" set.")) << "Live's Set: " << es;
        EXPECT_FALSE (es.containsIgnoreCase ("Set de Live")) << "Live's Live Set: " << es;
        // The full name is taken out first, so what remains must not contain "Set" by itself. "整个
        // Live Set 为 4/4。" leaves nothing to find.
        EXPECT_FALSE (zh.replace ("Live Set", {}).contains ("Set")) << "Live's Set: " << zh;
        EXPECT_FALSE (zh.contains (utf8 ("变速"))) << "warped is 已 Warp: " << zh;
        EXPECT_FALSE (zh.contains (utf8 ("片段"))) << "Live's Clip: " << zh;
        EXPECT_FALSE (zh.contains (utf8 ("Arrangement 视图")) || zh.contains (utf8 ("Session 视图"))) << "Live's 界面: " << zh;
        EXPECT_FALSE (zh.contains (utf8 ("按 3 拍")) || zh.contains (utf8 ("按 4 拍"))) << "a meter is 三拍子 or 四拍子: " << zh;

        EXPECT_FALSE (zh.contains (utf8 ("第一个第一拍"))) << zh;

        EXPECT_FALSE (ja.contains ("Live Set")) << ja;
        // The same method as for Chinese: "Liveセット" is removed, and any "セット" still there was used
        // without "Live".
        EXPECT_EQ (ja.replace (utf8 ("Liveセット"), {}).contains (utf8 ("セット")), false) << ja;
        EXPECT_FALSE (ja.contains (utf8 ("スピーチ")) || ja.contains (utf8 ("あなた"))) << ja;
        EXPECT_FALSE (ja.contains (utf8 ("か所"))) << "one spelling: 箇所; " << ja;
        EXPECT_FALSE (spaceBetweenTikloAndJapanese (ja)) << ja;
    }
}

TEST (TranslationTable, RowsANativeSpeakerMended)
{
    struct Row { const char* key; int column; const char* text; };
    // These texts are compared as a whole, spaces and punctuation included, so rewording such a
    // row in the table means changing it here too. A key may appear more than once, with a
    // different column each time.
    const Row rows[] = {
        { "SAVE LIVE SET", 1, "GUARDAR LIVE SET" },
        { "A new audio track in your open Live Set", 1, "Una pista de audio nueva en tu Live Set abierto" },
        { "ONE LIVE SET", 1, "UN LIVE SET" },
        { "Warped: %1 BPM. Tiklo is less sure of %2: listen there first (CHECK > NEXT).", 1,
          "Warpeado: %1 BPM. Tiklo duda en %2: escucha ahí primero (REVISAR > SIGUIENTE)." },
        { "Orange: listen there first. Double-click a track to open it in the warp view.", 1,
          "Los naranjas, escúchalos primero. Haz doble clic en un tema para abrirlo en la vista Warp." },
        { "Everything before the 1 comes along, at the same tempo. The file then starts a bar earlier, so the 1 lands on bar 2.", 1,
          "Se incluye todo lo que hay antes del 1, al mismo tempo. Así el archivo empieza un compás antes y el 1 cae en el compás 2." },
        { "Everything before the 1 comes along, at the same tempo. The file then starts %1 bars earlier, so the 1 lands on bar %2.", 1,
          "Se incluye todo lo que hay antes del 1, al mismo tempo. Así el archivo empieza %1 compases antes y el 1 cae en el compás %2." },
        { "All warped. Listen to the orange ones first (double-click opens a track), then save or export.", 1,
          "Todos warpeados. Escucha primero los naranjas (con doble clic se abre un tema) y después guarda o exporta." },
        { "%1 warped, %2 could not be read (the list says why). Listen to the orange ones first, then save or export.", 1,
          "%1 warpeados; %2 no se han podido leer (el motivo está en la lista). Escucha primero los naranjas y después guarda o exporta." },
        { "left out: %1 BPM is more than 20 % away from its own %2 BPM", 1, "excluido: %1 BPM se aleja más de un 20 % de sus %2 BPM originales" },
        { "Live isn't listening", 1, "Live no responde" },
        { "speech, Warp off", 1, "voz hablada, sin Warp" },
        { "This song counts in 3 (a waltz). Your Live Set is in %1.", 1, "Este tema es de 3 tiempos (un vals). Tu Live Set está en %1." },
        { "In Live, but only %1 of %2 warp markers: check the clip (Live's Log.txt says why).", 1,
          "En Live, pero solo %1 de %2 marcadores Warp: revisa el clip (el motivo está en el Log.txt de Live)." },
        { "Couldn't install", 1, "No se ha podido instalar" },
        { "TAKE OUT EVERY 1 YOU SET (%1)", 1, "QUITAR TODOS LOS 1 QUE HAS PUESTO (%1)" },

        { "Playing on:", 2, "播放设备：" },
        { "In Live, but only %1 of %2 warp markers: check the clip (Live's Log.txt says why).", 2,
          "已送入 Live，但只有 %1 / %2 个 Warp 标记：请检查该 Clip（原因见 Live 的 Log.txt）。" },
        { "CLIP START IN LIVE", 2, "Live 中的 Clip 起点" },
        { "Your track has a clip from there on.", 2, "你的轨道从那里开始已有 Clip。" },
        { "arrangement", 2, "Arrangement 界面" },
        { "session", 2, "Session 界面" },
        { "This song counts in 3 (a waltz). Your Live Set is in %1.", 2, "这首歌是三拍子（华尔兹）。你的 Live Set 是 %1。" },
        { "This song counts in 4 (4/4). Your Live Set is in %1.", 2, "这首歌是四拍子（4/4）。你的 Live Set 是 %1。" },
        { "This song counts in 3 (a waltz). Save the Live Set in 4/4 or in 3/4?", 2, "这首歌是三拍子（华尔兹）。Live Set 保存为 4/4 还是 3/4？" },

        { "Bar %1, beat %2: back where Tiklo put it.", 3, "%1 小節目 %2 拍目：Tikloが置いた位置に戻しました。" },
        { "BAR %1, BEAT %2", 3, "%1 小節目 %2 拍目" },
        { "BAR %1   BEAT %2   //   %3 BPM", 3, "%1 小節目   %2 拍目   //   %3 BPM" },
        { "%1 WARPED", 3, "ワープ済み %1" },
        { "%1 TO CHECK", 3, "要チェック %1" },
        { "%1 NOT READ", 3, "読み込めず %1" },
        { "%1 WAITING", 3, "待機中 %1" },
        { "Every track on its own audio track, one after another, at one tempo.", 3,
          "各曲をそれぞれ別のオーディオトラックに、順番に、1 つのテンポで並べます。" },
        { "%1 warped, %2 could not be read (the list says why). Listen to the orange ones first, then save or export.", 3,
          "%1 トラックをワープしました。%2 トラックは読み込めませんでした（理由は一覧にあります）。まずオレンジのトラックを聴いて、それから保存か書き出しをしてください。" },
        { "8 BARS", 3, "8 小節" },
        { "1 TRACK", 3, "1 トラック" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.key);
        // A key that isn't in the table gives an empty text here and fails as a wrong wording
        // would.
        EXPECT_EQ (rowOf (r.key)[(size_t) r.column], utf8 (r.text)) << "column " << r.column;
    }
}

TEST (TranslationTable, SpanishSaysWhatJustHappenedInSpainsPerfectTense)
{
    // One variety: Spain's, which tells what has just happened with "ha ...", not the simple past.
    const char* simplePast[] = { "pudo", "pudieron", "encontró", "movió", "quitó", "quitaron", "pusiste", "respondió",
                                 "dijo", "quiso", "seleccionó", "envió", "cargó", "devolvió", "falló", "actualizó",
                                 "contó", "quedó", "quedaron" };

    for (const auto& [key, texts] : tk::translationTable())
        for (const auto* word : simplePast)
            EXPECT_FALSE (texts[0].toLowerCase().contains (utf8 (word))) << key << ": " << texts[0];
}

TEST (TranslationTable, JapaneseNumbersStandASpaceApartFromTheWords)
{
    // One rule for numbers and counters: a number, in digits or filled in, stands one half-width
    // space from kana and kanji on either side ("8 小節", "%1 小節目", "ワープ済み %1"). Next to
    // full-width punctuation it stands close. "1拍目" is the name of the 1 and is written as one word.
    const auto isJapaneseLetter = [] (juce::juce_wchar c)
    {
        // 0x3005 is the repetition mark 々, which behaves like a kanji. The kana block is taken
        // whole except for 0x30fb, the middle dot, which is punctuation and may stand right next
        // to a number.
        return c == 0x3005 || (c >= 0x3040 && c <= 0x30ff && c != 0x30fb) || (c >= 0x4e00 && c <= 0x9fff);
    };
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    for (const auto& [key, texts] : tk::translationTable())
    {
        // Taking the digit out of "1拍目" keeps that name from being reported. "ここを1拍目に" becomes
        // "ここを拍目に", which holds no digit any more. A placeholder with a space, "%2 拍目", is left as
        // it is.
        const auto ja = texts[2].replace (utf8 ("1拍目"), utf8 ("拍目"));
        SCOPED_TRACE (key);

        // Looks at each pair of neighbours. The condition i + 1 < length also covers empty and
        // one-letter texts, which have no pair.
        for (int i = 0; i + 1 < ja.length(); ++i)
        {
            const auto a = ja[i], b = ja[i + 1];
            // Catches "8小節" and also "%1小節目", because the last character of a placeholder is a
            // digit too. The message quotes a few characters around the spot.
            EXPECT_FALSE (isDigit (a) && isJapaneseLetter (b)) << ja.substring (std::max (0, i - 4), i + 4);
            // The percent sign counts here as the start of a placeholder, so "済み%1" fails and "済み
            // %1" passes. A percent sign in front of a letter is not tested, which lets "20 %超"
            // through.
            EXPECT_FALSE (isJapaneseLetter (a) && (isDigit (b) || b == '%')) << ja.substring (std::max (0, i - 4), i + 4);
        }
    }
}

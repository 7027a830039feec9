#include "ui/Fonts.h"

#include "TikloResources.h"
#include "core/Translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace tk::space
{
namespace
{
// Ideographs are drawn this many times as tall as the Latin capitals they stand beside: about
// what CJK fonts with their own Latin letters do, and the size at which a dense character stays
// readable at the heights the panels use.
constexpr float ideographToCapitalHeight = 1.25f;

// Probes: a capital for the Latin side, ideographs every CJK font here has for the CJK side.
constexpr juce::juce_wchar capitalProbe = 'H';
constexpr juce::juce_wchar ideographProbes[] = { 0x56fd, 0x65e5 };  // 国, 日
constexpr juce::juce_wchar kanaProbe = 0x3042;                        // あ

// CJK faces without a bold style (the Linux ones) are emboldened beside the bold display face by
// laying each glyph over itself moved this far right and half as far up (in font heights).
constexpr float emboldening = 0.03f;

#if JUCE_LINUX || JUCE_BSD
// Single-face .ttf/.otf files only: JUCE 7 reads no .ttc collections. Debian's fonts-ipafont-gothic
// and fonts-droid-fallback provide these.
juce::Array<juce::File> japaneseFontFiles()
{
    // The order is the preference: loadFirstTypeface() stops at the first file that yields a
    // usable typeface.
    return { juce::File ("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"),
             juce::File ("/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"),
             juce::File ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf") };
}

juce::Array<juce::File> chineseFontFiles()
{
    return { juce::File ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"),
             juce::File ("/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf") };
}

juce::Typeface::Ptr makeJapaneseFace()  { return loadFirstTypeface (japaneseFontFiles()); }
juce::Typeface::Ptr makeChineseFace()   { return loadFirstTypeface (chineseFontFiles()); }
std::vector<juce::Typeface::Ptr> makeOtherFaces() { return {}; }

// Droid Sans Fallback has no Latin letters or digits at all, and the embedded face is the look:
// in every language the Latin side comes from the embedded face, the CJK side from the system's.
constexpr bool systemFaceDrawsLatin = false;
#else
juce::Typeface::Ptr makeSystemFace (const char* name, const char* style)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (name, style, 15.0f));
    return isUsableTypeface (typeface) ? typeface : nullptr;
}

 #if JUCE_MAC
juce::Typeface::Ptr makeJapaneseFace()  { return makeSystemFace ("Hiragino Sans", "W6"); }
juce::Typeface::Ptr makeChineseFace()   { return makeSystemFace ("PingFang SC", "Semibold"); }

std::vector<juce::Typeface::Ptr> makeOtherFaces()
{
    return { makeSystemFace ("Helvetica Neue", "Bold"), makeSystemFace ("Apple SD Gothic Neo", "Bold"),
             makeSystemFace ("Arial Unicode MS", "Regular") };
}
 #else
juce::Typeface::Ptr makeJapaneseFace()  { return makeSystemFace ("Yu Gothic UI", "Bold"); }
juce::Typeface::Ptr makeChineseFace()   { return makeSystemFace ("Microsoft YaHei UI", "Bold"); }

// Windows draws by font name with no fallback of its own: these cover most other scripts a file
// name may hold (Greek, Cyrillic, Hebrew, Arabic, Korean, Indic, symbols), and older Windows'
// CJK faces. A name Windows lacks maps to some other face, which only repeats one.
std::vector<juce::Typeface::Ptr> makeOtherFaces()
{
    std::vector<juce::Typeface::Ptr> faces;

    for (const auto* name : { "Segoe UI", "Meiryo UI", "MS UI Gothic", "SimSun", "Malgun Gothic",
                              "Nirmala UI", "Segoe UI Symbol", "Tahoma" })
        if (auto face = makeSystemFace (name, "Bold"))
            faces.push_back (face);

    return faces;
}
 #endif

constexpr bool systemFaceDrawsLatin = true;
#endif

//==============================================================================
/** What one character looks like in one typeface, as JUCE lays it out. */
struct GlyphOf
{
    int glyph = -1;
    float width = 0.0f;
    juce::Path outline;
};

GlyphOf glyphOf (juce::Typeface& typeface, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    GlyphOf result;

    if (glyphs.isEmpty() || offsets.size() < 2)
        return result;

    result.glyph = glyphs.getFirst();
    result.width = offsets[1] - offsets[0];

    // Windows marks a character its font lacks with glyph 0xffff.
    if (result.glyph >= 0 && result.glyph != 0xffff)
        typeface.getOutlineForGlyph (result.glyph, result.outline);

    return result;
}

/** A typeface with the character set it can really draw: the glyph JUCE gives for a character
    no font defines (FreeType's "not defined" box, Windows' glyph 0xffff, an empty one) marks
    the characters it lacks. */
class Face
{
public:
    explicit Face (juce::Typeface::Ptr t) : typeface (std::move (t)), missing (glyphOf (*typeface, 0x10fffd)) {}

    bool has (juce::juce_wchar character)
    {
        if (const auto known = answers.find (character); known != answers.end())
            return known->second;

        const auto found = glyphOf (*typeface, character);
        const auto isBlank = juce::CharacterFunctions::isWhitespace (character);
        const auto has = found.glyph >= 0 && found.glyph != 0xffff
                      && (isBlank ? found.width > 0.0f : ! found.outline.isEmpty())
                      && ! (found.width == missing.width && found.outline.toString() == missing.outline.toString());
        answers[character] = has;
        return has;
    }

    /** The height of the character's outline, 0 when the face lacks it. */
    float inkHeight (juce::juce_wchar character)
    {
        return has (character) ? glyphOf (*typeface, character).outline.getBounds().getHeight() : 0.0f;
    }

    const juce::Typeface::Ptr typeface;

private:
    const GlyphOf missing;
    std::map<juce::juce_wchar, bool> answers;
};

/** Draws every character from the first of its faces that has it, each face's glyphs scaled so
    that its capitals stand as tall as the embedded face's and its ideographs a little taller
    (ideographToCapitalHeight). Keeps the kerning of each face between its own glyphs.
    A character no face has takes the first face's glyph (its "not defined" box). */
class FallbackTypeface final : public juce::CustomTypeface
{
public:
    FallbackTypeface (const juce::String& name, std::vector<std::shared_ptr<Face>> facesInOrder, Face& embedded)
        : faces (std::move (facesInOrder))
    {
        setCharacteristics (name, faces.front()->typeface->getStyle(), embedded.typeface->getAscent(), 0);

        const auto capital = embedded.inkHeight (capitalProbe);

        for (auto& face : faces)
        {
            Scales s;

            if (const auto h = face->inkHeight (capitalProbe); h > 0.0f && capital > 0.0f)
                s.latin = juce::jlimit (0.5f, 2.0f, capital / h);

            s.embolden = ! face->typeface->getStyle().containsIgnoreCase ("bold")
                         && ! face->typeface->getStyle().containsIgnoreCase ("black");

            // (Emboldening adds half its amount to the height.)
            for (auto probe : ideographProbes)
                if (const auto h = face->inkHeight (probe); h > 0.0f && capital > 0.0f)
                {
                    const auto target = ideographToCapitalHeight * capital - (s.embolden ? 0.5f * emboldening : 0.0f);
                    s.cjk = juce::jlimit (0.5f, 2.5f, target / h);
                    break;
                }

            scales.push_back (s);
        }
    }

    // A glyph's kerning with the next one is added when the later of the two is loaded, so every
    // character is loaded before a text is measured or laid out.
    float getStringWidth (const juce::String& text) override
    {
        loadEvery (text);
        return CustomTypeface::getStringWidth (text);
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        loadEvery (text);
        CustomTypeface::getGlyphPositions (text, glyphs, xOffsets);
    }

    /** The characters of the text that none of the faces has. */
    juce::String missingCharacters (const juce::String& text)
    {
        juce::String missing;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); faceFor (c) < 0 && ! missing.containsChar (c))
                missing << juce::String::charToString (c);

        return missing;
    }

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        const auto found = faceFor (character);
        const auto index = found < 0 ? 0 : (size_t) found;
        auto& face = *faces[index];
        const auto scale = isCjkCharacter (character) ? scales[index].cjk : scales[index].latin;

        auto glyph = glyphOf (*face.typeface, character);

        if (scale != 1.0f)
            glyph.outline.applyTransform (juce::AffineTransform::scale (scale));

        if (scales[index].embolden && isCjkCharacter (character) && ! glyph.outline.isEmpty())
        {
            // Non-zero winding fills the union of the copies, counters included.
            const auto original = glyph.outline;
            glyph.outline.addPath (original, juce::AffineTransform::translation (emboldening, 0.0f));
            glyph.outline.addPath (original, juce::AffineTransform::translation (0.0f, -0.5f * emboldening));
            glyph.width += emboldening;
        }

        addGlyph (character, glyph.outline, glyph.width * scale);

        // Kerning between this glyph and those already taken from the same face.
        if (! isCjkCharacter (character))
        {
            for (const auto& [other, otherFace] : faceOfCharacter)
            {
                if (otherFace != index || isCjkCharacter (other))
                    continue;

                addKerning (face, character, other, glyph.width, scale);
                addKerning (face, other, character, glyphOf (*face.typeface, other).width, scale);
            }
        }

        faceOfCharacter[character] = index;
        return true;
    }

private:
    struct Scales
    {
        float latin = 1.0f, cjk = 1.0f;
        bool embolden = false;  // CJK glyphs of a face that has no bold style
    };

    void loadEvery (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            if (faceOfCharacter.find (p.getAndAdvance()) == faceOfCharacter.end())
            {
                (void) CustomTypeface::getStringWidth (text);
                return;
            }
        }
    }

    int faceFor (juce::juce_wchar character)
    {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i]->has (character))
                return (int) i;

        return -1;
    }

    void addKerning (Face& face, juce::juce_wchar first, juce::juce_wchar second, float firstWidth, float scale)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.typeface->getGlyphPositions (juce::String::charToString (first) + juce::String::charToString (second),
                                          glyphs, offsets);

        if (offsets.size() >= 2)
            if (const auto extra = (offsets[1] - offsets[0]) - firstWidth; std::abs (extra) > 1.0e-6f)
                addKerningPair (first, second, extra * scale);
    }

    const std::vector<std::shared_ptr<Face>> faces;
    std::vector<Scales> scales;
    std::map<juce::juce_wchar, size_t> faceOfCharacter;
};

/** A language's own system face is usable when it really draws that language's characters (a
    font Windows lacks maps to another face that keeps the asked-for name). */
std::shared_ptr<Face> faceIfItDraws (juce::Typeface::Ptr typeface, std::initializer_list<juce::juce_wchar> probes)
{
    if (! isUsableTypeface (typeface))
        return nullptr;

    auto face = std::make_shared<Face> (std::move (typeface));

    for (auto probe : probes)
        if (! face->has (probe))
            return nullptr;

    return face;
}

struct Typefaces
{
    Typefaces()
    {
        auto embedded = std::make_shared<Face> (compiledIn);
        auto japanese = faceIfItDraws (makeJapaneseFace(), { kanaProbe, ideographProbes[1] });
        auto chinese = faceIfItDraws (makeChineseFace(), { ideographProbes[0], ideographProbes[1] });

        std::vector<std::shared_ptr<Face>> others;
        for (auto& face : makeOtherFaces())
            others.push_back (std::make_shared<Face> (face));

        const auto chain = [&] (const juce::String& name, std::initializer_list<std::shared_ptr<Face>> first)
        {
            std::vector<std::shared_ptr<Face>> faces;

            for (auto& face : first)
                if (face != nullptr && std::find (faces.begin(), faces.end(), face) == faces.end())
                    faces.push_back (face);

            faces.insert (faces.end(), others.begin(), others.end());
            return juce::Typeface::Ptr (new FallbackTypeface (name, std::move (faces), *embedded));
        };

        const auto name = compiledIn->getName();
        embeddedChinese = chain (name, { embedded, chinese, japanese });
        embeddedJapanese = chain (name, { embedded, japanese, chinese });

        // Where the language's face lacks Latin letters, the embedded face's come before the other
        // CJK face's.
        if (japanese != nullptr)
            this->japanese = systemFaceDrawsLatin ? chain (japanese->typeface->getName(), { japanese, embedded, chinese })
                                                  : chain (japanese->typeface->getName(), { embedded, japanese, chinese });

        if (chinese != nullptr)
            this->chinese = systemFaceDrawsLatin ? chain (chinese->typeface->getName(), { chinese, embedded, japanese })
                                                 : chain (chinese->typeface->getName(), { embedded, chinese, japanese });
    }

    juce::Typeface::Ptr compiledIn = juce::Typeface::createSystemTypefaceFor (tk::resources::DisplayFont,
                                                                             tk::resources::DisplayFontSize);
    juce::Typeface::Ptr embeddedChinese, embeddedJapanese, japanese, chinese;
};

// Every typeface is made on the first call, whatever the language, so a later language change
// never loads a font in the middle of a paint.
const Typefaces& typefaces()
{
    static const Typefaces instance;
    return instance;
}

bool isKana (juce::juce_wchar c) noexcept
{
    return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0xff66 && c <= 0xff9f);
}
} // namespace

//==============================================================================
bool isUsableTypeface (const juce::Typeface::Ptr& typeface) noexcept
{
    // The null test comes first, so getName() is never called through a null pointer.
    return typeface != nullptr && typeface->getName().isNotEmpty();
}

bool isCjkCharacter (juce::juce_wchar character) noexcept
{
    // There is no upper limit, so an emoji such as U+1F600 counts as CJK as well, while "é"
    // (U+00E9) does not.
    return character >= 0x2e80;
}

juce::Typeface::Ptr chooseUiTypeface (int language, juce::Typeface::Ptr japanese, juce::Typeface::Ptr chinese,
                                      juce::Typeface::Ptr embedded)
{
    // Language and usability are tested together, so Japanese without a Japanese typeface falls
    // through to the embedded one, not to the Chinese one.
    if (language == tk::languages::japanese && isUsableTypeface (japanese))
        return japanese;

    if (language == tk::languages::chinese && isUsableTypeface (chinese))
        return chinese;

    return embedded;
}

juce::Typeface::Ptr loadFirstTypeface (const juce::Array<juce::File>& fontFiles)
{
    for (const auto& file : fontFiles)
    {
        juce::MemoryBlock data;

        // A file that is missing, unreadable or empty is passed over and the next one is tried.
        if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.isEmpty())
            continue;

        if (auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
            isUsableTypeface (typeface))
            return typeface;
    }

    return nullptr;
}

juce::String missingCharacters (juce::Typeface& typeface, const juce::String& text)
{
    if (auto* fallback = dynamic_cast<FallbackTypeface*> (&typeface))
        return fallback->missingCharacters (text);

    Face face (&typeface);
    juce::String missing;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! face.has (c) && ! missing.containsChar (c))
            missing << juce::String::charToString (c);

    return missing;
}

//==============================================================================
juce::Typeface::Ptr compiledInTypeface()
{
    return typefaces().compiledIn;
}

juce::Typeface::Ptr embeddedTypeface()
{
    const auto& all = typefaces();
    return tk::getLanguage() == tk::languages::japanese ? all.embeddedJapanese : all.embeddedChinese;
}

bool isEmbeddedTypeface (const juce::Typeface::Ptr& typeface) noexcept
{
    const auto& all = typefaces();
    return typeface != nullptr && (typeface == all.embeddedChinese || typeface == all.embeddedJapanese);
}

juce::Typeface::Ptr uiTypeface()
{
    const auto& all = typefaces();
    return chooseUiTypeface (tk::getLanguage(), all.japanese, all.chinese, embeddedTypeface());
}

juce::Font uiFont (float height)
{
    return juce::Font (uiTypeface()).withHeight (height);
}

juce::Font displayFont (float height)
{
    return juce::Font (embeddedTypeface()).withHeight (height);
}

juce::Typeface::Ptr languageNamesTypeface()
{
    const auto& all = typefaces();

    if (isUsableTypeface (all.chinese))
        return all.chinese;

    if (isUsableTypeface (all.japanese))
        return all.japanese;

    return all.embeddedChinese;
}

juce::Font fontForText (const juce::Font& font, const juce::String& text)
{
    if (! isEmbeddedTypeface (font.getTypefacePtr()))
        return font;

    bool hasKana = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! hasKana;)
        hasKana = isKana (p.getAndAdvance());

    const auto& all = typefaces();
    const auto typeface = hasKana ? all.embeddedJapanese : font.getTypefacePtr();
    return typeface == font.getTypefacePtr() ? font : juce::Font (typeface).withHeight (font.getHeight());
}

juce::Font languageNamesFont (float height)
{
    return juce::Font (languageNamesTypeface()).withHeight (height);
}

void languageChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Typeface::clearTypefaceCache();

    auto& desktop = juce::Desktop::getInstance();

    // Visits the top-level windows; repainting one repaints the child components inside it.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->repaint();
}

} // namespace tk::space

// extension_writer.cpp: see extension_writer.h. Each record is written where a label of
// the table before it points; empty slots get the offset 0 and no record.
#include "gamewriter/extension_writer.h"

#include "gamewriter/data_file_image.h"

namespace {

using Label = CDataFileImage::Label;

// Writes extension packages as nested tables: packages hold files and options, and files hold
// functions. At each level a count and a row of references come first, then each record is bound
// to its label just before it is written. Every text goes through stringRef, which is expected to
// append exactly one u32 to the same image, as the zero for an empty text does. All offsets stay
// unresolved until the image is finished.
void OptionalRef(const std::string& text, const ExtensionStringRefFn& stringRef, CDataFileImage& image)
{
    if (text.empty())
        image.U32(0);
    else
        stringRef(text);
}

// A count and one reference per entry (0 for an empty one); the labels of the others.
template <typename T> std::vector<Label> OffsetTable(CDataFileImage& image, const std::vector<T>& entries)
{
    image.U32(uint32_t(entries.size()));
    std::vector<Label> labels;
    for (const T& e : entries) {
        // Empty entries get a label too, so labels[i] always belongs to entries[i]. It is never
        // referenced, so leaving it unbound does not make Finish throw.
        labels.push_back(image.NewLabel());
        if (e.empty)
            image.U32(0);
        else
            image.RefTo(labels.back());
    }
    return labels;
}

void WriteFunction(CDataFileImage& image, const SExtensionFunctionDef& f,
                   const ExtensionStringRefFn& stringRef)
{
    OptionalRef(f.name, stringRef, image);
    image.I32(f.id);
    image.I32(f.kind);
    image.I32(f.returnType);
    // Without an external name the function's own name is written again; if both are empty the
    // field is 0.
    OptionalRef(f.externalName.empty() ? f.name : f.externalName, stringRef, image);
    // -2 counts the listed types, so {2, 2} writes 2. Another value, such as -1, is written as it
    // is, and the two type words still follow it.
    const int32_t count = f.argumentCount == -2 ? int32_t(f.argumentTypes.size()) : f.argumentCount;
    image.I32(count);
    for (int32_t type : f.argumentTypes)
        image.I32(type);
}

void WriteFile(CDataFileImage& image, const SExtensionFileDef& file, const ExtensionStringRefFn& stringRef)
{
    OptionalRef(file.fileName, stringRef, image);
    // The final function precedes the init function in the record, the reverse of their order in
    // the struct.
    OptionalRef(file.finalFunction, stringRef, image);
    OptionalRef(file.initFunction, stringRef, image);
    image.I32(file.kind);
    image.U32(uint32_t(file.functions.size()));
    // Functions have no empty slots, so every label is both referenced and bound, and OffsetTable
    // is not needed.
    const std::vector<Label> labels = image.NewLabels(file.functions.size());
    for (Label label : labels)
        image.RefTo(label);
    for (size_t i = 0; i < file.functions.size(); ++i) {
        image.Bind(labels[i]);
        WriteFunction(image, file.functions[i], stringRef);
    }
}

void WritePackage(CDataFileImage& image, const SExtensionDef& p, const ExtensionStringRefFn& stringRef)
{
    // Both labels are needed before their tables exist: the package header refers to them, and the
    // option table's place depends on how much the file records take up.
    const Label fileList = image.NewLabel();
    const Label optionList = image.NewLabel();
    OptionalRef(p.folderName, stringRef, image);
    OptionalRef(p.name, stringRef, image);
    OptionalRef(p.version, stringRef, image);
    image.U32(0); // the fourth text
    image.RefTo(fileList);
    image.RefTo(optionList);

    image.Bind(fileList);
    const std::vector<Label> files = OffsetTable(image, p.files);
    for (size_t i = 0; i < p.files.size(); ++i) {
        // OffsetTable already wrote 0 for this slot, so there is no record to bind.
        if (p.files[i].empty) continue;
        image.Bind(files[i]);
        WriteFile(image, p.files[i], stringRef);
    }

    image.Bind(optionList);
    const std::vector<Label> options = OffsetTable(image, p.options);
    for (size_t i = 0; i < p.options.size(); ++i) {
        const SExtensionOptionDef& o = p.options[i];
        if (o.empty) continue;
        image.Bind(options[i]);
        OptionalRef(o.name, stringRef, image);
        // An empty value encodes to an empty string and so is written as offset 0, not as a
        // reference to an empty text.
        OptionalRef(ExtensionWriter_Base64(o.value), stringRef, image);
        image.I32(o.kind);
    }
}

} // namespace

void ExtensionWriter_WriteEXTN(CDataFileImage& image, const std::vector<SExtensionDef>& packages,
                               const ExtensionStringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("EXTN");
    const std::vector<Label> labels = OffsetTable(image, packages);
    for (size_t i = 0; i < packages.size(); ++i) {
        if (packages[i].empty) continue;
        image.Bind(labels[i]);
        WritePackage(image, packages[i], stringRef);
    }
    // Closing the chunk after the last package makes its length cover all the nested tables and
    // records.
    image.EndChunk(chunk);
}

// Packs three bytes into 24 bits and emits them as four 6-bit letters, with = for each missing
// byte. "3" is 0x33, giving indexes 12 and 48, so the result is "Mw==". Empty text gives an empty
// result.
std::string ExtensionWriter_Base64(const std::string& text)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        // The cast to uint8_t comes first so that a byte of 0x80 or more is not sign-extended over
        // the rest of the word.
        uint32_t word = uint32_t(uint8_t(text[i])) << 16;
        if (i + 1 < text.size()) word |= uint32_t(uint8_t(text[i + 1])) << 8;
        if (i + 2 < text.size()) word |= uint8_t(text[i + 2]);
        out += kAlphabet[(word >> 18) & 63];
        out += kAlphabet[(word >> 12) & 63];
        out += i + 1 < text.size() ? kAlphabet[(word >> 6) & 63] : '=';
        out += i + 2 < text.size() ? kAlphabet[word & 63] : '=';
    }
    return out;
}

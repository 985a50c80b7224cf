// bytecode_assembler.cpp: text to bytecode, one line at a time; branch labels are
// patched once the whole text is read.
#include "gamewriter/bytecode_assembler.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>

#include "gamewriter/bytecode_format.h"

using namespace bytecode;

CAsmError::CAsmError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), m_line(line)
{
}

namespace {

// One word or string of a line, with its escapes already resolved. `quoted` records what the text
// alone no longer shows: "5" in quotes must not pass for a number, nor "loop:" in quotes for a
// label.
struct SToken
{
    std::string text;
    bool quoted = false;
};

// A branch to a label, waiting for the end of the text. `offset` is the byte position of its
// instruction word. `line` is kept because the assembler's own line counter has moved on to the
// last line by the time an unknown label is noticed.
struct SBranchFixup
{
    uint32_t offset;
    std::string label;
    int line;
};

// Splits a line at spaces, tabs and commas, so commas are optional between operands. A semicolon
// outside a string ends the line. A quote opens a string only at the start of a token; inside a
// bare word it is an ordinary character. A blank or comment line gives an empty list.
std::vector<SToken> Tokenize(std::string_view line, int lineNo)
{
    std::vector<SToken> tokens;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') break;
        // Counting the carriage return as a separator lets text with CRLF line ends assemble like
        // text with plain newlines.
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        SToken token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                if (ch != '\\') {
                    token.text += ch;
                    continue;
                }
                // A backslash as the last character of the line leaves `closed` false, so it is
                // reported as an unterminated string.
                if (i >= line.size()) break;
                const char esc = line[i++];
                switch (esc) {
                case 'n':
                    token.text += '\n';
                    break;
                case 'r':
                    token.text += '\r';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                case '"':
                    token.text += '"';
                    break;
                case '\\':
                    token.text += '\\';
                    break;
                case 'x': {
                    unsigned value = 0;
                    // Exactly two hex digits are needed. The length test comes first so that
                    // from_chars stays inside the line, and comparing its end pointer rejects a
                    // half-read pair: \x4G stops after the 4.
                    if (i + 2 > line.size() ||
                        std::from_chars(line.data() + i, line.data() + i + 2, value, 16).ptr !=
                            line.data() + i + 2)
                        throw CAsmError(lineNo, "bad \\x escape");
                    token.text += static_cast<char>(value);
                    i += 2;
                    break;
                }
                default:
                    throw CAsmError(lineNo, std::string("unknown escape \\") + esc);
                }
            }
            if (!closed) throw CAsmError(lineNo, "unterminated string");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';' &&
                   line[i] != '\r')
                token.text += line[i++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Reads an optional sign and a decimal or 0x number, and gives nothing unless the whole text is
// used: "-0x10" is -16, while "12a" and an empty text give nullopt. Callers use that to tell
// numbers from names.
std::optional<int64_t> ParseInt(std::string_view text)
{
    int base = 10;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A bare "0x" is too short for this branch; it is read as decimal, stops at the x and is
    // rejected.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Reading as unsigned lets full 64-bit patterns through: 0xFFFFFFFFFFFFFFFF comes back as -1.
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// Assembles one text. Run splits it into lines, Line takes off the labels and passes the rest to
// Directive or Instruction, and Encode or EncodeBreak appends the words to m_code.bytes. Branches
// to labels are written with an empty distance and listed in m_fixups, which Run works off at the
// end. Errors leave as CAsmError, so no partial result is returned.
class CAssembler
{
  public:
    CAssembler(CStringTable& strings) : m_strings(strings) {}
    SAssembledCode Run(std::string_view text);

  private:
    void Line(std::vector<SToken>& tokens);
    void Directive(const std::vector<SToken>& tokens);
    void Instruction(const std::string& mnemonic, const std::vector<SToken>& operands);
    void Encode(const SOpcode& op, const std::vector<std::string_view>& suffixes,
                const std::vector<SToken>& operands);
    void EncodeBreak(const std::vector<std::string_view>& parts, const std::vector<SToken>& operands);

    [[noreturn]] void Fail(const std::string& message) const { throw CAsmError(m_line, message); }
    int64_t Int(const std::vector<SToken>& ops, size_t i, int64_t lo, int64_t hi) const;
    uint8_t Type(std::string_view suffix) const;
    void Expect(const std::vector<SToken>& ops, size_t count) const;

    void Put32(uint32_t v);
    void Put64(uint64_t v);
    void PutConstant(EDataType type, const std::vector<SToken>& ops);
    uint32_t VariableRef(const SOpcode& op, const SToken& token, uint32_t& word);
    void BranchOperand(const std::vector<SToken>& ops, size_t i, uint32_t& word);

    // Only a reference is held, so the caller's table must outlive the assembler.
    CStringTable& m_strings;
    SAssembledCode m_code;
    std::vector<SBranchFixup> m_fixups;
    // Counted from 1: Run raises it before it splits each line, so Fail names the line being read.
    int m_line = 0;
};

// First pass: emit the lines and collect labels and fixups. Second pass: fill in the branches,
// when forward labels are known too.
SAssembledCode CAssembler::Run(std::string_view text)
{
    size_t pos = 0;
    // With <= the piece after the last newline is still read. For "a\nb", of size 3, pos goes 0,
    // 2, 4 and the loop ends; an empty text counts as one empty line.
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        ++m_line;
        std::vector<SToken> tokens = Tokenize(text.substr(pos, end - pos), m_line);
        if (!tokens.empty()) Line(tokens);
        pos = end + 1;
    }
    for (const SBranchFixup& fix : m_fixups) {
        auto it = m_code.labels.find(fix.label);
        if (it == m_code.labels.end()) throw CAsmError(fix.line, "unknown label " + fix.label);
        // The distance is counted in 4-byte words from the branch instruction itself, not from the
        // one after it. A branch at byte 8 to a label at byte 20 stores 3; to a label at byte 0 it
        // stores -2.
        const int64_t words = (int64_t(it->second) - int64_t(fix.offset)) / 4;
        if (words < kBranchMin || words > kBranchMax)
            throw CAsmError(fix.line, "label " + fix.label + " is out of branch range");
        uint32_t word;
        std::memcpy(&word, &m_code.bytes[fix.offset], 4);
        // OR is enough because BranchOperand left the distance bits at zero. The mask cuts off the
        // sign bits of a backward distance, which would otherwise overwrite the opcode and types.
        word |= static_cast<uint32_t>(words) & kBranchMask;
        std::memcpy(&m_code.bytes[fix.offset], &word, 4);
    }
    // This empties m_code, so an assembler is good for one Run; Asm_Assemble makes a new one each
    // time.
    return std::move(m_code);
}

void CAssembler::Line(std::vector<SToken>& tokens)
{
    // Labels: "name:" before an instruction or on a line of their own.
    while (!tokens.empty() && !tokens[0].quoted && tokens[0].text.size() > 1 &&
           tokens[0].text.back() == ':') {
        std::string label = tokens[0].text.substr(0, tokens[0].text.size() - 1);
        // A label stands for the byte offset of whatever is emitted next. At the end of the text
        // that is the size of the code, one past the last instruction.
        if (!m_code.labels.emplace(label, static_cast<uint32_t>(m_code.bytes.size())).second)
            Fail("label defined twice: " + label);
        // The loop then looks at the new first token, so several labels on one line share an
        // offset.
        tokens.erase(tokens.begin());
    }
    if (tokens.empty()) return;
    if (tokens[0].quoted) Fail("line starts with a string");
    if (tokens[0].text[0] == '.') {
        Directive(tokens);
        return;
    }
    std::vector<SToken> operands(tokens.begin() + 1, tokens.end());
    Instruction(tokens[0].text, operands);
}

void CAssembler::Directive(const std::vector<SToken>& tokens)
{
    std::vector<SToken> ops(tokens.begin() + 1, tokens.end());
    const std::string& name = tokens[0].text;
    Expect(ops, 1);
    if (name == ".args")
        m_code.argCount = static_cast<uint16_t>(Int(ops, 0, 0, 0x1FFF));
    else if (name == ".flags")
        m_code.flags = static_cast<uint8_t>(Int(ops, 0, 0, 7));
    else if (name == ".word")
        Put32(static_cast<uint32_t>(Int(ops, 0, INT32_MIN, UINT32_MAX)));
    else
        Fail("unknown directive " + name);
}

// Cuts the mnemonic at its dots and takes the first row of kOpcodes whose name, number of type
// suffixes and, for calls, number of operands fit. For "set.i.v" the parts are set, i and v,
// leaving two suffixes after the name.
void CAssembler::Instruction(const std::string& mnemonic, const std::vector<SToken>& operands)
{
    // These are views into `mnemonic`, which has to stay alive until Encode returns.
    std::vector<std::string_view> parts;
    std::string_view rest = mnemonic;
    while (true) {
        const size_t dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }

    // Break sub-kinds are mnemonics of their own.
    if (parts[0] == "break" || Bytecode_FindValue(kBreakKinds, std::size(kBreakKinds), parts[0])) {
        EncodeBreak(parts, operands);
        return;
    }
    for (const SOpcode& op : kOpcodes) {
        if (op.kind == EOperandKind::Break) continue;
        // The mnemonic may hold a dot itself ("push.l"): match it part by part.
        size_t nameParts = 1 + std::count(op.mnemonic.begin(), op.mnemonic.end(), '.');
        // Without this test the join below would read past the end of `parts`.
        if (nameParts > parts.size()) continue;
        std::string joined(parts[0]);
        for (size_t i = 1; i < nameParts; ++i)
            joined += "." + std::string(parts[i]);
        if (joined != op.mnemonic) continue;
        const size_t suffixCount = parts.size() - nameParts;
        const ETypeForm form = Bytecode_TypeForm(op.byte);
        const size_t wanted = form == ETypeForm::Two ? 2 : form == ETypeForm::One ? 1 : 0;
        // A wrong suffix count moves on to the next row instead of failing, since another row may
        // share the name. If none fits, the error is "unknown instruction".
        if (suffixCount != wanted) continue;
        // Two call forms share the mnemonic: a name operand selects the function call.
        if (op.kind == EOperandKind::CallFunction && (operands.size() != 2)) continue;
        // So "call.i abs 1", with two operands, is a function call, and a call with a single
        // operand is a method call.
        if (op.kind == EOperandKind::CallMethod && operands.size() != 1) continue;
        Encode(op, {parts.begin() + nameParts, parts.end()}, operands);
        return;
    }
    Fail("unknown instruction " + mnemonic);
}

// Operand i as an integer from lo to hi, both included. A missing, quoted, malformed or
// out-of-range operand fails here, so callers may narrow the result without a check of their own.
int64_t CAssembler::Int(const std::vector<SToken>& ops, size_t i, int64_t lo, int64_t hi) const
{
    if (i >= ops.size()) Fail("missing operand");
    std::optional<int64_t> v = ops[i].quoted ? std::nullopt : ParseInt(ops[i].text);
    if (!v) Fail("not an integer: " + ops[i].text);
    if (*v < lo || *v > hi) Fail("out of range: " + ops[i].text);
    return *v;
}

uint8_t CAssembler::Type(std::string_view suffix) const
{
    const SDataType* t = Bytecode_FindTypeBySuffix(suffix);
    if (!t) Fail("unknown type suffix ." + std::string(suffix));
    return static_cast<uint8_t>(t->type);
}

// The count must match exactly, so a surplus operand is an error and is not silently dropped.
void CAssembler::Expect(const std::vector<SToken>& ops, size_t count) const
{
    if (ops.size() != count)
        Fail("expected " + std::to_string(count) + " operand(s), got " + std::to_string(ops.size()));
}

// Copies the word in the host's byte order. Run reads branch words back and stores them again with
// memcpy, so both places must keep the same order.
void CAssembler::Put32(uint32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    m_code.bytes.insert(m_code.bytes.end(), b, b + 4);
}

// The low half goes first: 0x0000000100000002 is stored as the words 2 and 1.
void CAssembler::Put64(uint64_t v)
{
    Put32(static_cast<uint32_t>(v));
    Put32(static_cast<uint32_t>(v >> 32));
}

// Appends the constant that follows a push instruction's word, so that word must already be in
// place. Real and Int64 take 8 bytes, the other types listed here 4, and a type without a case
// takes no operand and adds nothing.
void CAssembler::PutConstant(EDataType type, const std::vector<SToken>& ops)
{
    switch (type) {
    case EDataType::Real:
    case EDataType::Float: {
        Expect(ops, 1);
        double value = 0;
        const std::string& s = ops[0].text;
        // The whole token must be consumed, so "1.5x" is refused. Unlike ParseInt, from_chars
        // accepts no leading plus sign.
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (ops[0].quoted || ec != std::errc() || ptr != s.data() + s.size()) Fail("not a number: " + s);
        if (type == EDataType::Real) {
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            Put64(bits);
        } else {
            float f;
            std::from_chars(s.data(), s.data() + s.size(), f); // parsed as float so it rounds once
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put32(bits);
        }
        return;
    }
    case EDataType::Int32:
        Expect(ops, 1);
        Put32(static_cast<uint32_t>(Int(ops, 0, INT32_MIN, INT32_MAX)));
        return;
    case EDataType::Int64:
        Expect(ops, 1);
        Put64(static_cast<uint64_t>(Int(ops, 0, INT64_MIN, INT64_MAX)));
        return;
    case EDataType::Bool:
        Expect(ops, 1);
        // Besides the two words, a raw number is taken, so a bool constant other than 0 and 1 can
        // be written.
        if (ops[0].text == "true" || ops[0].text == "false")
            Put32(ops[0].text == "true" ? 1 : 0);
        else
            Put32(static_cast<uint32_t>(Int(ops, 0, INT32_MIN, UINT32_MAX)));
        return;
    case EDataType::String:
        Expect(ops, 1);
        // A quoted string goes through the string table and the result of Intern is stored. The
        // form #5 stores the number 5 directly and leaves the table alone.
        if (ops[0].quoted)
            Put32(m_strings.Intern(ops[0].text));
        else if (ops[0].text.size() > 1 && ops[0].text[0] == '#')
            Put32(static_cast<uint32_t>(Int({SToken{ops[0].text.substr(1)}}, 0, 0, UINT32_MAX)));
        else
            Fail("string constant expected");
        return;
    case EDataType::SnippetString:
        Expect(ops, 1);
        Put32(static_cast<uint32_t>(Int(ops, 0, 0, UINT32_MAX)));
        return;
    default:
        Expect(ops, 0);
        return;
    }
}

// Reads "target.name" with an optional index form and returns the reference word that follows the
// instruction; the target itself goes into the low 16 bits of `word`. Unless the name is a raw
// #id, the use is recorded in m_code.variables. Call it before the instruction word is appended:
// it takes the current end of the code as the instruction's offset and still changes `word`.
uint32_t CAssembler::VariableRef(const SOpcode& op, const SToken& token, uint32_t& word)
{
    const std::string& text = token.text;
    // The first dot divides target from name, and neither side may be empty.
    const size_t dot = text.find('.');
    if (token.quoted || dot == std::string::npos || dot == 0 || dot + 1 >= text.size())
        Fail("variable reference expected (target.name): " + text);
    const std::string target = text.substr(0, dot);
    std::string name = text.substr(dot + 1);

    uint32_t ref = 0;
    // A plain name sets only kRefNoIndex, "[]" sets neither flag, "[]&" sets only
    // kRefReferenceMode and "[+]" sets both. The size tests leave at least one character of the
    // name, so name[0] can be read further down.
    if (name.size() > 3 && name.ends_with("[]&")) {
        ref |= kRefReferenceMode;
        name.resize(name.size() - 3);
    } else if (name.size() > 3 && name.ends_with("[+]")) {
        ref |= kRefNoIndex | kRefReferenceMode;
        name.resize(name.size() - 3);
    } else if (name.size() > 2 && name.ends_with("[]")) {
        name.resize(name.size() - 2);
    } else {
        ref |= kRefNoIndex;
    }

    int32_t field = 0;
    // For "stack" the field stays 0 and kRefTargetInField stays clear, which marks that the
    // instruction does not hold the target.
    if (target != "stack") {
        ref |= kRefTargetInField;
        if (std::optional<int32_t> named = Bytecode_FindValue(kTargets, std::size(kTargets), target)) {
            field = *named;
        } else if (std::optional<int64_t> n = ParseInt(target)) {
            // Instance ids are too large for the 16-bit field, so the distance from
            // kInstanceIdBase is stored and flagged: the base plus 5 becomes 5. Smaller numbers go
            // in as they are.
            if (*n >= kInstanceIdBase && *n <= kInstanceIdBase + INT16_MAX) {
                ref |= kRefInstanceId;
                field = static_cast<int32_t>(*n - kInstanceIdBase);
            } else if (*n >= INT16_MIN && *n <= INT16_MAX) {
                field = static_cast<int32_t>(*n);
            } else {
                Fail("instance target out of range: " + target);
            }
        } else {
            Fail("unknown instance target " + target);
        }
    }
    // The cast keeps a negative target within the low half: -5 becomes 0xFFFB and leaves the
    // opcode and type bits alone.
    word |= static_cast<uint16_t>(field);

    if (name[0] == '#') {
        // A raw, already linked id: no chain entry.
        ref |= static_cast<uint32_t>(Int({SToken{name.substr(1)}}, 0, 0, kRefIdMask));
        return ref;
    }
    EVariableScope scope = EVariableScope::Instance;
    // With kRefInstanceId set, the field is a distance from the base and not a target code, so it
    // must not choose the scope.
    const bool inField = (ref & kRefTargetInField) && !(ref & kRefInstanceId);
    // Either the opcode or the target in the field decides the scope, tested in the order local,
    // global, builtin. Anything else, a target of "stack" with another opcode included, counts as
    // Instance.
    if (op.byte == 0xC1 || (inField && field == -7))
        scope = EVariableScope::Local;
    else if (op.byte == 0xC2 || (inField && field == -5))
        scope = EVariableScope::Global;
    else if (op.byte == 0xC3 || (inField && field == -6))
        scope = EVariableScope::Builtin;
    const uint32_t offset = static_cast<uint32_t>(m_code.bytes.size());
    m_code.variables.push_back({offset, name, scope, field});
    // Each local name is listed once, in order of first use, however often the text refers to it.
    if (scope == EVariableScope::Local &&
        std::find(m_code.locals.begin(), m_code.locals.end(), name) == m_code.locals.end())
        m_code.locals.push_back(name);
    return ref;
}

// "@-2" gives the distance in words directly and is range-checked here; any other operand is a
// label and becomes a fixup for Run. The fixup records the current end of the code, so this must
// run before the branch word is appended.
void CAssembler::BranchOperand(const std::vector<SToken>& ops, size_t i, uint32_t& word)
{
    if (i >= ops.size() || ops[i].quoted) Fail("branch target expected");
    const std::string& t = ops[i].text;
    if (t[0] == '@') {
        const int64_t words = Int({SToken{t.substr(1)}}, 0, kBranchMin, kBranchMax);
        word |= static_cast<uint32_t>(words) & kBranchMask;
    } else {
        m_fixups.push_back({static_cast<uint32_t>(m_code.bytes.size()), t, m_line});
    }
}

// Builds the instruction word: opcode in the top byte, second type in bits 20 to 23, first type in
// bits 16 to 19, operand in the low 16 bits. Opcode 0xC1 with first type 5 and second type 2
// starts as 0xC1250000. The switch then fills the low bits and appends any further words.
void CAssembler::Encode(const SOpcode& op, const std::vector<std::string_view>& suffixes,
                        const std::vector<SToken>& ops)
{
    uint8_t t1 = 0, t2 = 0;
    if (!suffixes.empty()) t1 = Type(suffixes[0]);
    if (suffixes.size() > 1) t2 = Type(suffixes[1]);
    if (suffixes.size() > 2) Fail("too many type suffixes");
    uint32_t word = (static_cast<uint32_t>(op.byte) << 24) | (static_cast<uint32_t>(t2) << 20) |
                    (static_cast<uint32_t>(t1) << 16);
    const EDataType type1 = static_cast<EDataType>(t1);

    switch (op.kind) {
    case EOperandKind::PushConstant:
        // Three layouts: a variable is followed by its reference word, an immediate sits inside
        // the instruction word, and other constants follow as bytes of their own.
        if (type1 == EDataType::Variable) {
            Expect(ops, 1);
            const uint32_t ref = VariableRef(op, ops[0], word);
            Put32(word);
            Put32(ref);
        } else if (type1 == EDataType::Immediate) {
            word |= static_cast<uint16_t>(Int(ops, 0, INT16_MIN, INT16_MAX));
            Expect(ops, 1);
            Put32(word);
        } else {
            Put32(word);
            PutConstant(type1, ops);
        }
        return;
    case EOperandKind::Variable: {
        if (type1 != EDataType::Variable) Fail(std::string(op.mnemonic) + " takes the type .v");
        Expect(ops, 1);
        const uint32_t ref = VariableRef(op, ops[0], word);
        Put32(word);
        Put32(ref);
        return;
    }
    case EOperandKind::Pop:
        if (type1 == EDataType::Immediate) {
            Expect(ops, 2);
            const int64_t depth = Int(ops, 0, INT8_MIN, INT8_MAX);
            const int64_t adjust = Int(ops, 1, INT8_MIN, INT8_MAX);
            // Two signed bytes share the low half, the first operand lowest: 2 and -1 give 0xFF02.
            // Going through uint8_t stops a negative value from spreading into the bits above.
            Put32(word | static_cast<uint8_t>(depth) |
                  (static_cast<uint32_t>(static_cast<uint8_t>(adjust)) << 8));
        } else if (type1 == EDataType::Variable || type1 == EDataType::Int32) {
            Expect(ops, 1);
            const uint32_t ref = VariableRef(op, ops[0], word);
            Put32(word);
            Put32(ref);
        } else {
            Fail("pop takes .v, .i or .e as its first type");
        }
        return;
    case EOperandKind::TargetField:
    case EOperandKind::Immediate:
        // A TargetField instruction may leave its operand out, and the field then stays 0; an
        // Immediate one must have it.
        if (op.kind == EOperandKind::Immediate || !ops.empty()) {
            Expect(ops, 1);
            word |= static_cast<uint16_t>(Int(ops, 0, INT16_MIN, INT16_MAX));
        }
        Put32(word);
        return;
    case EOperandKind::Dup:
        if (!ops.empty() && ops[0].text == "swap") {
            Expect(ops, 3);
            // The first number takes bits 0 to 10 and the second bits 11 to 14, so "swap 3 2" adds
            // 0x1003 to the swap flag.
            word |= kDupSwap | static_cast<uint32_t>(Int(ops, 1, 0, 0x7FF)) |
                    (static_cast<uint32_t>(Int(ops, 2, 0, 15)) << 11);
        } else {
            Expect(ops, 1);
            word |= static_cast<uint32_t>(Int(ops, 0, 0, 0x7FFF));
        }
        Put32(word);
        return;
    case EOperandKind::Conv:
        // The operands are flags: none, one or both may be given, in either order.
        for (const SToken& t : ops) {
            if (t.text == "truth")
                word |= kConvTruth;
            else if (t.text == "number")
                word |= kConvNumber;
            else
                Fail("conv takes \"truth\" or \"number\", not " + t.text);
        }
        Put32(word);
        return;
    case EOperandKind::Arithmetic:
        for (size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].text == "clearsign" && op.byte == kOpShr) {
                word |= kShrClearSign;
            } else if (ops[i].text == "mode") {
                // "mode" takes the operand after it, hence the extra step of i. If that operand is
                // missing, Int fails. The value lands in bits 8 to 11.
                word |= static_cast<uint32_t>(Int(ops, i + 1, 0, 15)) << 8;
                ++i;
            } else {
                Fail("unexpected operand " + ops[i].text);
            }
        }
        Put32(word);
        return;
    case EOperandKind::Compare: {
        Expect(ops, 1);
        std::optional<int32_t> kind =
            Bytecode_FindValue(kCompareKinds, std::size(kCompareKinds), ops[0].text);
        // The comparison is given by name or as a number from 0 to 15, and is stored in bits 8 to
        // 11.
        word |= static_cast<uint32_t>(kind ? *kind : Int(ops, 0, 0, 15)) << 8;
        Put32(word);
        return;
    }
    case EOperandKind::Branch:
        Expect(ops, 1);
        BranchOperand(ops, 0, word);
        Put32(word);
        return;
    case EOperandKind::PushEnv: {
        size_t i = 0;
        // The optional word "object" comes before the target and moves it to the second place, so
        // a label of that name cannot be the first operand here.
        if (!ops.empty() && ops[0].text == "object") {
            word |= kPushEnvObjectForm;
            i = 1;
        }
        Expect(ops, i + 1);
        BranchOperand(ops, i, word);
        Put32(word);
        return;
    }
    case EOperandKind::PopEnv:
        Expect(ops, 1);
        // "exit" stands in place of a target: it sets type bits instead of a distance and leaves
        // no fixup.
        if (ops[0].text == "exit")
            word |= static_cast<uint32_t>(kPopEnvExitTypes) << 16;
        else
            BranchOperand(ops, 0, word);
        Put32(word);
        return;
    case EOperandKind::CallFunction: {
        if (type1 != EDataType::Int32) Fail("a call by name takes the type .i");
        word |= static_cast<uint16_t>(Int(ops, 1, 0, UINT16_MAX));
        const std::string& name = ops[0].text;
        if (ops[0].quoted || name.empty()) Fail("function name expected");
        // Taken before the word is appended, so the recorded offset is that of the instruction and
        // not of the word after it. A named function gets 0 in that second word and an entry in
        // m_code.functions; "#7" writes 7 and no entry. Both forms take 8 bytes.
        const uint32_t offset = static_cast<uint32_t>(m_code.bytes.size());
        Put32(word);
        if (name[0] == '#') {
            Put32(static_cast<uint32_t>(Int({SToken{name.substr(1)}}, 0, 0, UINT32_MAX)));
        } else {
            m_code.functions.push_back({offset, name, EVariableScope::Instance, 0});
            Put32(0);
        }
        return;
    }
    case EOperandKind::CallMethod:
        word |= static_cast<uint16_t>(Int(ops, 0, 0, UINT16_MAX));
        Put32(word);
        return;
    case EOperandKind::None:
        Expect(ops, 0);
        Put32(word);
        return;
    // Instruction skips rows of this kind, so the case only completes the switch.
    case EOperandKind::Break:
        Fail("break instructions are encoded by EncodeBreak");
    }
}

// Takes two spellings: "break" with an optional number, 0 if left out, or the name of a sub-kind,
// which allows no operand.
void CAssembler::EncodeBreak(const std::vector<std::string_view>& parts, const std::vector<SToken>& ops)
{
    int64_t subKind = 0;
    if (parts[0] == "break") {
        if (!ops.empty()) {
            Expect(ops, 1);
            subKind = Int(ops, 0, INT16_MIN, INT16_MAX);
        }
    } else {
        Expect(ops, 0);
        // The lookup cannot come back empty: Instruction sends a mnemonic other than "break" here
        // only after finding it in the same table.
        subKind = *Bytecode_FindValue(kBreakKinds, std::size(kBreakKinds), parts[0]);
    }
    if (parts.size() > 3) Fail("too many type suffixes");
    // The types default to e.e; the first must not announce operand bytes.
    uint8_t t1 = static_cast<uint8_t>(EDataType::Immediate);
    uint8_t t2 = static_cast<uint8_t>(EDataType::Immediate);
    // No suffix keeps e.e, one suffix sets the first type and makes the second 0, and two set
    // both.
    if (parts.size() > 1) t1 = Type(parts[1]);
    if (parts.size() > 2)
        t2 = Type(parts[2]);
    else if (parts.size() == 2)
        t2 = 0;
    // Only one word is written here. A first type with operand bytes would make whoever decodes by
    // type take the next instruction for an operand.
    if (Bytecode_FindType(t1)->operandSize != 0)
        Fail("break instructions take no operand bytes (first type ~, u or e)");
    Put32((static_cast<uint32_t>(kOpBreak) << 24) | (static_cast<uint32_t>(t2) << 20) |
          (static_cast<uint32_t>(t1) << 16) | static_cast<uint16_t>(subKind));
}

} // namespace

// Each call has its own assembler, so labels, locals and line numbers start afresh with each text,
// while `strings` is the caller's and can be shared between calls. Throws CAsmError at the first
// error.
SAssembledCode Asm_Assemble(std::string_view text, CStringTable& strings)
{
    CAssembler assembler(strings);
    return assembler.Run(text);
}

/*
 * Turns KeePass XML into the KeePassDatabase model and back, using pugixml as parser and
 * serializer. Reading parses the text, runs the key stream over the protected values in one pass,
 * and only then builds groups and entries, taking the unmasked values from a table keyed by node.
 * Writing builds a document node by node and masks each protected value as its node is appended.
 * The key stream is the state shared along either path: it moves on with each value, so both
 * directions must meet the values in the same order. Both public functions install the wiping
 * allocator before they create a document.
 */
#include "vault/kdbx_xml.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/terminal_clipboard.h"
#include "vault/base64.h"
#include "vault/csv_columns.h"
#include "vault/gzip.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

// The parsed document holds every value in the clear: its memory is wiped
// when it is given back, as a Secret's is.
void* wiped_allocate(std::size_t size) {
    // The extra room in front holds the block's size, which the release function is not told. It
    // is a whole max_align_t, not just a size_t, so that the memory handed out stays aligned for
    // any ordinary type. Where that is 16 bytes, a request for 100 allocates 116 and returns the
    // address 16 bytes in.
    void* const block = std::malloc(size + sizeof(std::max_align_t));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + sizeof(std::max_align_t);
}

// Steps back over the prefix to find the start of the block and its size. What wiped_allocate did
// not hand out must not come here, as the bytes before it would be read as a size.
void wiped_deallocate(void* memory) {
    if (memory == nullptr) {
        return;
    }
    char* const block = static_cast<char*>(memory) - sizeof(std::max_align_t);
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    // Writes through a volatile pointer have to be carried out; plain ones to memory about to be
    // freed could be optimized away.
    volatile char* bytes = static_cast<volatile char*>(memory);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
    std::free(block);
}

void wipe_parser_memory() {
    // The hooks are global to pugixml, so they are set once, by the initializer of a static, which
    // runs a single time even when threads race. They must be in place before a document
    // allocates, because a block has to be freed by the partner of the function that made it.
    static const bool set = [] {
        pugi::set_memory_management_functions(wiped_allocate, wiped_deallocate);
        return true;
    }();
    (void)set;
}

// Predefined entities and character references are all pugixml expands;
// it has no DTD reader, so nothing a file declares is expanded or fetched.
constexpr unsigned PARSE_OPTIONS = pugi::parse_default & ~pugi::parse_doctype;

// pugixml gives an empty string for a missing element or attribute, so what is absent counts as
// false. Other spellings, such as "TRUE", do too.
bool is_true(const char* text) {
    return std::strcmp(text, "True") == 0 || std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0;
}

// Reads both forms of a time as Unix seconds, with 0 for one that is missing or unreadable.
std::int64_t time_of(const char* text) {
    const std::string_view value(text);
    if (value.empty()) {
        return 0;
    }
    // The standard base64 alphabet has no '-', while an ISO date does, so this one character tells
    // the two forms apart.
    if (value.find('-') != std::string_view::npos) {
        return parse_iso_time(value).value_or(0);
    }
    const std::optional<Secret> bytes = bytes_of_base64(value);
    if (!bytes || bytes->size() != 8) {
        return 0;
    }
    // Eight little-endian bytes counting from year 1: 62135596860 becomes 60. A stored 0 stays 0,
    // meaning unset, instead of turning into a date far before 1970; Writer::time does the
    // reverse.
    const auto seconds = static_cast<std::int64_t>(read_u64(*bytes, 0));
    return seconds == 0 ? 0 : seconds - KDBX_EPOCH_OFFSET;
}

// A null node is fine here: its children read as empty text, which leaves the times 0 and
// `expires` false.
KeePassTimes times_of(const pugi::xml_node& node) {
    KeePassTimes times;
    times.created = time_of(node.child_value("CreationTime"));
    times.modified = time_of(node.child_value("LastModificationTime"));
    times.expiry = time_of(node.child_value("ExpiryTime"));
    times.expires = is_true(node.child_value("Expires"));
    times.location_changed = time_of(node.child_value("LocationChanged"));
    return times;
}

// Gives the 16 raw bytes, or an empty string for anything that does not decode to exactly that
// length, so callers need to test only for empty.
std::string uuid_of(const char* text) {
    const std::optional<Secret> bytes = bytes_of_base64(text);
    return bytes && bytes->size() == 16 ? std::string(*bytes) : std::string();
}

struct Reader {
    // Unmasked protected values by their node.
    std::unordered_map<std::size_t, Secret> unmasked;

    // Each protected value is read once: it moves out of `unmasked`.
    Secret value_of(const pugi::xml_node& value) {
        // The node's hash comes from its place in the parsed document, so the table is good only
        // while that document lives and is not altered. A value that was not masked has no entry
        // and is read from its text.
        if (const auto found = unmasked.find(value.hash_value()); found != unmasked.end()) {
            return std::move(found->second);
        }
        return Secret(value.child_value());
    }

    // Builds one entry from its node. `in_history` is true for an earlier version, whose own
    // History is then ignored, so the recursion goes one level deep.
    KeePassEntry entry(const pugi::xml_node& node, bool in_history) {
        KeePassEntry entry;
        entry.uuid = uuid_of(node.child_value("UUID"));
        entry.tags = node.child_value("Tags");
        entry.times = times_of(node.child("Times"));
        const std::string_view icon = node.child_value("IconID");
        // Icon "0" or no icon at all counts as nothing chosen. Writer::entry writes "0", so its
        // output reads back with this flag off.
        entry.custom_icon = node.child("CustomIconUUID") || (!icon.empty() && icon != "0");
        const pugi::xml_node auto_type = node.child("AutoType");
        // Set only by an association or a non-empty default sequence. The bare AutoType element
        // that Writer::entry produces has neither and does not count.
        entry.auto_type = auto_type.child("Association") || !std::string_view(auto_type.child_value("DefaultSequence")).empty();
        for (const pugi::xml_node& field : node.children("String")) {
            const pugi::xml_node value = field.child("Value");
            // Either attribute marks the string as protected in the model, but only Protected
            // means that its text was masked; unmask() looks at that one alone.
            entry.strings.push_back({field.child_value("Key"), value_of(value),
                                     is_true(value.attribute("Protected").value()) ||
                                         is_true(value.attribute("ProtectInMemory").value())});
        }
        for (const pugi::xml_node& binary : node.children("Binary")) {
            const pugi::xml_attribute ref = binary.child("Value").attribute("Ref");
            // The number is an index into the database's binaries and is not checked against their
            // count here, so users of the model must do that. A Binary without Ref is left out.
            if (ref) {
                entry.attachments.push_back({binary.child_value("Key"), ref.as_uint()});
            }
        }
        if (!in_history) {
            for (const pugi::xml_node& earlier : node.child("History").children("Entry")) {
                entry.history.push_back(this->entry(earlier, true));
            }
        }
        return entry;
    }

    // Entries and subgroups may be mixed in the file; each kind keeps its own order in the model.
    // The root has depth 0 and a group at depth 64 is still read, but not the groups inside it,
    // which bounds the recursion on deeply nested input.
    KeePassGroup group(const pugi::xml_node& node, int depth) {
        KeePassGroup group;
        group.uuid = uuid_of(node.child_value("UUID"));
        group.name = node.child_value("Name");
        group.notes = node.child_value("Notes");
        group.times = times_of(node.child("Times"));
        for (const pugi::xml_node& child : node.children()) {
            if (std::strcmp(child.name(), "Entry") == 0) {
                group.entries.push_back(entry(child, false));
            } else if (std::strcmp(child.name(), "Group") == 0 && depth < 64) {
                group.groups.push_back(this->group(child, depth + 1));
            }
        }
        return group;
    }
};

// Every protected value in document order, as the stream masked them.
bool unmask(const pugi::xml_node& root, crypto::KeyStream* inner, Reader& reader, std::string& why) {
    for (pugi::xml_node node = root.first_child(); node;) {
        if (node.type() == pugi::node_element && std::strcmp(node.name(), "Value") == 0 &&
            is_true(node.attribute("Protected").value())) {
            std::optional<Secret> bytes = bytes_of_base64(node.child_value());
            // The null test comes first, as the last operand calls through `inner`. Decoded bytes
            // are unmasked in place.
            if (inner == nullptr || !bytes || !inner->apply(bytes->data(), bytes->size())) {
                why = inner == nullptr ? "it holds protected values, which only a database's own stream unmasks"
                                       : "a protected value is not base64";
                return false;
            }
            reader.unmasked.emplace(node.hash_value(), std::move(*bytes));
        }
        // Depth first, in document order, without recursion.
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor that has a sibling still to visit.
        // Stopping at `root` keeps the walk inside the given subtree.
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
        }
        if (!node || node == root) {
            break;
        }
        node = node.next_sibling();
    }
    return true;
}

// 256 MiB, or 268435456 bytes, passed to gunzip with each compressed attachment.
constexpr std::size_t MAX_BINARY = 256 * 1024 * 1024;

// Attachments an XML export or a KDBX 3 database keeps in Meta.
void read_meta_binaries(const pugi::xml_node& meta, KeePassDatabase& database) {
    for (const pugi::xml_node& binary : meta.child("Binaries").children("Binary")) {
        const std::size_t id = binary.attribute("ID").as_uint();
        // Slots are indexed by ID, since entries refer to attachments by that number. An ID of 5
        // in an empty list makes six slots, with 0 to 4 empty until their own elements come. The
        // bound keeps one large ID from forcing a huge allocation; beyond it, only slots that
        // already exist are filled.
        if (database.binaries.size() <= id && id < 100000) {
            database.binaries.resize(id + 1);
        }
        if (id < database.binaries.size()) {
            Secret data = bytes_of_base64(binary.child_value()).value_or(Secret());
            if (is_true(binary.attribute("Compressed").value())) {
                Secret inflated;
                gunzip(data, MAX_BINARY, inflated);
                data = std::move(inflated);
            }
            database.binaries[id].data = std::move(data);
        }
    }
}

// Appends model objects to the document while drawing on one key stream. A node is completed, with
// all it contains, before its next sibling is begun, so the order of masking is the order of the
// document, which unmask() relies on. Anyone moving a step that writes protected values must keep
// that. The stream is borrowed and must outlive the Writer.
class Writer {
public:
    explicit Writer(crypto::KeyStream& inner) : inner_(inner) {}

    void text(pugi::xml_node parent, const char* name, std::string_view value) {
        parent.append_child(name).text().set(value.data(), value.size());
    }

    // The inverse of time_of's base64 form: 60 is stored as 62135596860, and an unset 0 stays 0.
    void time(pugi::xml_node parent, const char* name, std::int64_t seconds) {
        char bytes[8];
        write_le(bytes, static_cast<std::uint64_t>(seconds == 0 ? 0 : seconds + KDBX_EPOCH_OFFSET), 8);
        text(parent, name, base64_of(std::string_view(bytes, 8)));
    }

    void times(pugi::xml_node parent, const KeePassTimes& times) {
        pugi::xml_node node = parent.append_child("Times");
        time(node, "CreationTime", times.created);
        time(node, "LastModificationTime", times.modified);
        // The reader keeps no access time, so the time of the last change stands in for it.
        time(node, "LastAccessTime", times.modified);
        time(node, "ExpiryTime", times.expiry);
        text(node, "Expires", times.expires ? "True" : "False");
        text(node, "UsageCount", "0");
        time(node, "LocationChanged", times.location_changed != 0 ? times.location_changed : times.modified);
    }

    void entry(pugi::xml_node parent, const KeePassEntry& entry) {
        pugi::xml_node node = parent.append_child("Entry");
        text(node, "UUID", base64_of(entry.uuid));
        text(node, "IconID", "0");
        text(node, "Tags", entry.tags);
        times(node, entry.times);
        for (const KeePassString& field : entry.strings) {
            pugi::xml_node string = node.append_child("String");
            text(string, "Key", field.key);
            pugi::xml_node value = string.append_child("Value");
            if (field.protect) {
                // Masks a copy, because the model is const and must keep its clear value. The
                // result is arbitrary bytes, which XML text cannot carry, hence the base64.
                Secret masked = field.value;
                inner_.apply(masked.data(), masked.size());
                value.append_attribute("Protected").set_value("True");
                const Secret text = base64_of(masked);
                value.text().set(text.data(), text.size());
            } else {
                value.text().set(field.value.data(), field.value.size());
            }
        }
        for (const KeePassAttachment& attachment : entry.attachments) {
            pugi::xml_node binary = node.append_child("Binary");
            text(binary, "Key", attachment.name);
            // Written as it stands in the model, so whatever stores the binaries has to keep their
            // order.
            binary.append_child("Value").append_attribute("Ref").set_value(static_cast<unsigned>(attachment.binary));
        }
        pugi::xml_node auto_type = node.append_child("AutoType");
        text(auto_type, "Enabled", "True");
        text(auto_type, "DataTransferObfuscation", "0");
        // Earlier versions go after the entry's own strings and draw on the same key stream, so
        // their passwords are masked later than the current one.
        if (!entry.history.empty()) {
            pugi::xml_node history = node.append_child("History");
            for (const KeePassEntry& earlier : entry.history) {
                this->entry(history, earlier);
            }
        }
    }

    void group(pugi::xml_node parent, const KeePassGroup& group) {
        pugi::xml_node node = parent.append_child("Group");
        text(node, "UUID", base64_of(group.uuid));
        text(node, "Name", group.name);
        text(node, "Notes", group.notes);
        text(node, "IconID", "48");
        times(node, group.times);
        text(node, "IsExpanded", "True");
        // Entries first, then subgroups: this fixes both the layout and the turn in which their
        // values are masked.
        for (const KeePassEntry& entry : group.entries) {
            this->entry(node, entry);
        }
        for (const KeePassGroup& child : group.groups) {
            this->group(node, child);
        }
    }

private:
    crypto::KeyStream& inner_;
};

// pugixml's output into wiped memory.
class SecretWriter : public pugi::xml_writer {
public:
    explicit SecretWriter(Secret& out) : out_(out) {}
    // pugixml hands over its output in pieces, so each call appends to what came before.
    void write(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    Secret& out_;
};

}  // namespace

// Every failing return comes before the first write to `database`, so on false it is as the caller
// passed it.
bool read_keepass_xml(std::string_view xml, crypto::KeyStream* inner, KeePassDatabase& database, std::string& why) {
    wipe_parser_memory();
    pugi::xml_document document;
    // load_buffer parses a copy of its own, so `xml` is left unchanged. The encoding is fixed to
    // UTF-8 rather than detected.
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), PARSE_OPTIONS, pugi::encoding_utf8);
    if (!parsed) {
        why = std::string("its XML does not parse (") + parsed.description() + " at byte " +
              std::to_string(parsed.offset) + ")";
        return false;
    }
    const pugi::xml_node file = document.child("KeePassFile");
    // Looking up a child of a null node gives another null node, so the chain needs no test at
    // each step.
    const pugi::xml_node root = file.child("Root").child("Group");
    if (!file || !root) {
        why = "its XML is no KeePass database (no KeePassFile with a Root group)";
        return false;
    }
    Reader reader;
    if (!unmask(file, inner, reader, why)) {
        return false;
    }
    const pugi::xml_node meta = file.child("Meta");
    database.generator = meta.child_value("Generator");
    database.name = meta.child_value("DatabaseName");
    database.recycle_bin_enabled = is_true(meta.child_value("RecycleBinEnabled"));
    database.recycle_bin = uuid_of(meta.child_value("RecycleBinUUID"));
    // Only decoded and kept here, not compared with anything; a missing or undecodable hash
    // becomes empty.
    database.header_hash = bytes_of_base64(meta.child_value("HeaderHash")).value_or(Secret());
    read_meta_binaries(meta, database);
    // Moves the protected values out of the Reader, so a second pass over the same nodes would
    // find them gone.
    database.root = reader.group(root, 0);
    for (const pugi::xml_node& deleted : file.child("Root").child("DeletedObjects").children("DeletedObject")) {
        database.deleted.push_back({uuid_of(deleted.child_value("UUID")), time_of(deleted.child_value("DeletionTime"))});
    }
    return true;
}

// Neither the binaries' contents nor the header hash is written: entries carry just the attachment
// numbers, and the caller has to store the data itself.
Secret keepass_xml(const KeePassDatabase& database, crypto::KeyStream& inner) {
    wipe_parser_memory();
    pugi::xml_document document;
    // The declaration has to be the document's first node. With one present, pugixml does not add
    // its own on saving.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");
    declaration.append_attribute("standalone").set_value("yes");
    pugi::xml_node file = document.append_child("KeePassFile");
    Writer writer(inner);
    pugi::xml_node meta = file.append_child("Meta");
    writer.text(meta, "Generator", database.generator);
    writer.text(meta, "DatabaseName", database.name);
    pugi::xml_node protection = meta.append_child("MemoryProtection");
    writer.text(protection, "ProtectTitle", "False");
    writer.text(protection, "ProtectUserName", "False");
    writer.text(protection, "ProtectPassword", "True");
    writer.text(protection, "ProtectURL", "False");
    writer.text(protection, "ProtectNotes", "False");
    writer.text(meta, "RecycleBinEnabled", database.recycle_bin_enabled ? "True" : "False");
    // Sixteen zero bytes stand for having no recycle bin, and the import and merge code treats
    // them like an empty id.
    writer.text(meta, "RecycleBinUUID", base64_of(database.recycle_bin.empty() ? std::string(16, '\0')
                                                                               : database.recycle_bin));
    writer.text(meta, "HistoryMaxItems", "10");
    writer.text(meta, "HistoryMaxSize", "6291456");
    pugi::xml_node root = file.append_child("Root");
    // The values masked by `inner` are all written within this call; Meta and DeletedObjects hold
    // plain text, so they do not move the stream.
    writer.group(root, database.root);
    pugi::xml_node deleted = root.append_child("DeletedObjects");
    for (const KeePassDeleted& object : database.deleted) {
        pugi::xml_node node = deleted.append_child("DeletedObject");
        writer.text(node, "UUID", base64_of(object.uuid));
        writer.time(node, "DeletionTime", object.when);
    }
    Secret out;
    SecretWriter sink(out);
    // Indentation does not disturb the values: pugixml adds none inside an element that holds
    // text, and by default drops whitespace-only text between elements when parsing.
    document.save(sink, "\t", pugi::format_indent, pugi::encoding_utf8);
    return out;
}

}  // namespace vardeko

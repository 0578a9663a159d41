// ssh-add: the private key in an entry's attachment to the SSH agent, the
// entry's password its passphrase where it is encrypted, in the agent's
// own protocol: the key never touches a file or an argument list. With
// --remove, the same key taken from the agent again.

#include <algorithm>

#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/shared.h"
#include "console/session.h"
#include "platform/system_words.h"
#include "ssh/agent_protocol.h"
#include "ssh/private_keys.h"

namespace vardeko {

namespace {

constexpr std::string_view LIFETIME = "--lifetime";
constexpr std::string_view CONFIRM = "--confirm";
constexpr std::string_view REMOVE = "--remove";

// The separator goes before each name but the first, so a and b give "a, b" and an empty list
// gives an empty string.
std::string names_of(const std::vector<const Attachment*>& attachments) {
    std::string names;
    for (const Attachment* attachment : attachments) {
        names += (names.empty() ? "" : ", ") + attachment->name;
    }
    return names;
}

// The attachment the key is taken from: the one named, else the only one
// that looks like a private key, else the first of those, said. Null,
// said why, when there is none.
const Attachment* chosen_attachment(Console& console, const std::string& key, const EntryDetails& details,
                                    const std::optional<std::string>& name) {
    // Both lists point into `details.attachments`, and so does the pointer returned: the caller
    // has to keep `details` alive and unchanged while it uses the attachment.
    std::vector<const Attachment*> all;
    std::vector<const Attachment*> keys;
    for (const Attachment& attachment : details.attachments) {
        all.push_back(&attachment);
        if (looks_like_private_key(attachment.bytes)) {
            keys.push_back(&attachment);
        }
    }
    // A named attachment is taken whether or not it looks like a private key. Whether it is one is
    // left to read_private_key, so the user can try a file that looks_like_private_key passes
    // over.
    if (name) {
        const auto named = std::find_if(all.begin(), all.end(), [&](const Attachment* a) { return a->name == *name; });
        if (named == all.end()) {
            say(console, "Key <" + key + "> has no attachment named " + *name +
                             (all.empty() ? "" : " (it has " + names_of(all) + ")"));
            return nullptr;
        }
        return *named;
    }
    // Two different refusals: an entry with no attachments at all, and one whose attachments do
    // not look like keys. The second lists them, since naming one still gets it tried.
    if (keys.empty()) {
        say(console, all.empty() ? "Key <" + key + "> has no attachment to take a private key from"
                                 : "Key <" + key + "> has no attachment that holds a private key (it has " +
                                       names_of(all) + "); name one to try it: ssh-add KEY NAME");
        return nullptr;
    }
    if (keys.size() > 1) {
        say(console, "Key <" + key + "> has " + std::to_string(keys.size()) +
                         " attachments that hold private keys (" + names_of(keys) + "): taking " + keys[0]->name +
                         "; name another to take it instead (ssh-add KEY NAME)");
    }
    return keys[0];
}

// Bits, fingerprint, comment, then the kind in brackets, the order ssh-add -l lists keys in.
// run_ssh_add fills in an empty comment before this is called.
std::string described(const SshKey& key) {
    return std::to_string(key.bits) + " " + key_fingerprint(key) + " " + key.comment + " (" + key_kind(key) + ")";
}

// Begins with a space so that it can follow "to the SSH agent" directly. A lifetime of 0 means
// none; the comma is added only when a lifetime stands before the confirmation, and with neither
// the text is empty.
std::string constraints_text(const AgentConstraints& constraints) {
    std::string text;
    if (constraints.lifetime != 0) {
        text += " for " + duration_text(std::chrono::seconds(constraints.lifetime));
    }
    if (constraints.confirm) {
        text += std::string(text.empty() ? "" : ",") + " confirmed before each use";
    }
    return text;
}

// One request and its answer; nullopt, said why, when the agent gave
// none.
std::optional<AgentAnswer> ask_agent(Console& console, AgentConnection& agent, const Secret& request) {
    Secret reply;
    const Result exchanged = agent.exchange(request, reply);
    if (!exchanged.ok()) {
        say(console, "The SSH agent at " + exchanged.file + " failed: " + exchanged.problem);
        return std::nullopt;
    }
    const AgentAnswer answer = answer_of(reply);
    // A plain Failure is returned rather than explained here, because its meaning depends on the
    // request: remove_key takes it as a key the agent does not hold, add_key as a refusal. An
    // answer that is neither is treated like no answer, so callers have only Success and Failure
    // to tell apart.
    if (answer == AgentAnswer::Unexpected) {
        say(console, "The SSH agent answered with neither success nor failure; nothing is known to have changed");
        return std::nullopt;
    }
    return answer;
}

Step remove_key(Console& console, AgentConnection& agent, const std::string& key, const std::string& taken,
                const SshKey& ssh_key) {
    const std::optional<AgentAnswer> answer = ask_agent(console, agent, remove_identity_request(ssh_key));
    if (!answer) {
        return Step::NotDoneHere;
    }
    if (*answer == AgentAnswer::Failure) {
        say(console, "The SSH agent holds no key " + key_fingerprint(ssh_key) + " (" + taken + " of <" + key +
                         ">) to remove");
        return Step::NotDoneHere;
    }
    say(console, "Removed the key " + taken + " of <" + key + "> from the SSH agent: " + described(ssh_key));
    return Step::Continue;
}

// `constraints` is a copy because it may be emptied on the way: at the end it holds what the agent
// accepted, not what the user asked for.
Step add_key(Console& console, AgentConnection& agent, const std::string& key, const std::string& taken,
             const SshKey& ssh_key, AgentConstraints constraints) {
    std::optional<AgentAnswer> answer = ask_agent(console, agent, add_identity_request(ssh_key, constraints));
    if (!answer) {
        return Step::NotDoneHere;
    }
    // Only a refusal of a constrained key leads to the question. An unconstrained key that is
    // refused goes straight to the last check, as there is nothing left to drop.
    if (*answer == AgentAnswer::Failure && constraints.any()) {
        // Some agents take no constraints at all and refuse the key with
        // them: without them it would stay until the agent ends, which the
        // user did not ask for.
        const std::string_view known = system_words().agent_without_constraints;
        say(console, std::string("The SSH agent refused the key with") +
                         (constraints.lifetime != 0 && constraints.confirm ? " a lifetime and a confirmation"
                          : constraints.lifetime != 0                      ? " a lifetime"
                                                                           : " a confirmation") +
                         (known.empty() ? "" : " (" + std::string(known) + ")"));
        const std::optional<std::string> yes =
            read_answer(console, "Add it without them, kept until it is removed? ");
        // Declining, or giving no answer, is the user's choice and not a failure, so the command
        // ends with Continue and the agent is not asked again.
        if (!yes || !is_yes(*yes)) {
            say(console, "The key was not added");
            return Step::Continue;
        }
        // Emptied before the second request, so that the closing message does not promise a
        // lifetime or confirmation the agent is not keeping.
        constraints = {};
        answer = ask_agent(console, agent, add_identity_request(ssh_key, constraints));
        if (!answer) {
            return Step::NotDoneHere;
        }
    }
    // Reached by a first try without constraints as well as by the second try, so one message
    // covers both.
    if (*answer == AgentAnswer::Failure) {
        say(console, "The SSH agent refused the key " + taken + " of <" + key + ">: " + described(ssh_key));
        return Step::NotDoneHere;
    }
    say(console, "Added the key " + taken + " of <" + key + "> to the SSH agent" + constraints_text(constraints) +
                     ": " + described(ssh_key));
    return Step::Continue;
}

// Completes a sentence that run_ssh_add starts with "The attachment NAME of <KEY>", hence the
// leading verb. The two passphrase cases are worded here because they concern the entry's
// password; the rest use the reader's own reason. With no default in the switch, a compiler that
// checks enum switches can point out a KeyProblem added later.
std::string problem_text(const KeyRead& read) {
    switch (read.problem) {
    case KeyProblem::NeedsPassphrase:
        return "is encrypted, and the entry has no password to open it";
    case KeyProblem::WrongPassphrase:
        return "does not open with the entry's password as its passphrase";
    case KeyProblem::None:
    case KeyProblem::NotAKey:
    case KeyProblem::Unsupported:
    case KeyProblem::Damaged:
        break;
    }
    return read.reason;
}

}  // namespace

// Options and the name may come in any order. On failure `problem` says why and the result is
// nullopt; on success `problem` is left untouched.
std::optional<SshAddOptions> parse_ssh_add_words(std::span<const std::string> words, std::string& problem) {
    SshAddOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == LIFETIME) {
            // The bounds check comes first, so a --lifetime at the very end gets the same message
            // as a malformed duration. The extra ++i below steps over the duration: with
            // --lifetime 10m id, index 0 reads word 1 and the loop goes on at word 2, which
            // becomes the name.
            const std::optional<std::chrono::seconds> lifetime =
                i + 1 < words.size() ? parse_duration(words[i + 1], false) : std::nullopt;
            if (!lifetime) {
                problem = "--lifetime needs a duration: a whole number of s, m or h, up to 24h (30s, 10m, 2h)";
                return std::nullopt;
            }
            options.constraints.lifetime = static_cast<std::uint32_t>(lifetime->count());
            ++i;
        } else if (word == CONFIRM) {
            options.constraints.confirm = true;
        } else if (word == REMOVE) {
            options.remove = true;
        } else if (word.starts_with("--")) {
            // Tested after the known options and before the name, so a mistyped option is reported
            // rather than looked up as an attachment. An attachment whose name starts with "--"
            // therefore cannot be named here.
            problem = "ssh-add takes --lifetime DURATION, --confirm and --remove, not '" + word + "'";
            return std::nullopt;
        } else if (!options.name) {
            options.name = word;
        } else {
            problem = "ssh-add takes one attachment's NAME, not '" + word + "' too";
            return std::nullopt;
        }
    }
    // Checked after the loop because the order is free: --confirm --remove is refused just like
    // --remove --confirm.
    if (options.remove && options.constraints.any()) {
        problem = "ssh-add --remove takes neither --lifetime nor --confirm";
        return std::nullopt;
    }
    return options;
}

Step run_ssh_add(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Ssh-add) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    // Stays empty when no words were given, which means adding the key without constraints from
    // the attachment chosen_attachment picks.
    std::vector<std::string> words;
    if (console.given != nullptr) {
        // The rest are this command's options, not answers to its question.
        words.assign(console.given->words.begin(), console.given->words.end());
        console.given->words.clear();
    }
    std::string problem;
    // The words were checked with the command line.
    const SshAddOptions options = parse_ssh_add_words(words, problem).value_or(SshAddOptions{});
    // Comes before the attachments are looked at, so that the user of a legacy vault hears about
    // the format and not just that the entry has no attachment.
    if (!keeps_details(vault)) {
        say(console, "The vault is in the legacy format, which keeps no attachments: seal it (vardeko seal) to "
                     "keep the key in an attachment of <" + *key + ">");
        return Step::Refused;
    }
    // A copy of its own, kept to the end of the function: `attachment` points into it and is still
    // used in the last call.
    const EntryDetails details = details_of(vault, *key);
    const Attachment* attachment = chosen_attachment(console, *key, details, options.name);
    if (attachment == nullptr) {
        return Step::Refused;
    }
    // Dereferenced without a check because ask_stored_key returns only a key the table contains.
    const std::string_view password = *vault.table.entries().find(*key);
    // The key is read before the agent is contacted, so an unusable attachment or a wrong
    // passphrase ends the command with no connection made. Removing goes through this too, since
    // the request is built from the key itself.
    KeyRead read = read_private_key(attachment->bytes, password);
    if (!read.key) {
        say(console, "The attachment " + attachment->name + " of <" + *key + "> " + problem_text(read));
        return Step::FileUnusable;
    }
    SshKey& ssh_key = *read.key;
    // A PEM file keeps no comment: the agent's list then names the entry.
    if (ssh_key.comment.empty()) {
        // Set before either request is built, so the agent and the messages from described() get
        // the same comment.
        ssh_key.comment = *key;
    }
    std::unique_ptr<AgentConnection> agent;
    const Result reached = console.system.connect_to_agent(agent);
    if (!reached.ok()) {
        // The file is named only when the result carries one; otherwise the problem follows
        // directly.
        say(console, "No SSH agent to " + std::string(options.remove ? "remove the key from" : "add the key to") +
                         ": " + (reached.file.empty() ? "" : reached.file + ": ") + reached.problem);
        return Step::NotDoneHere;
    }
    return options.remove ? remove_key(console, *agent, *key, attachment->name, ssh_key)
                          : add_key(console, *agent, *key, attachment->name, ssh_key, options.constraints);
}

}  // namespace vardeko

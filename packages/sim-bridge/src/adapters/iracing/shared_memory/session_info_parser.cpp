/*
 * Turns YAML text into a YamlValue tree; session text is first converted to UTF-8 and has its free
 * text quoted. The YAML parser calls the builder once per event. Containers still being filled
 * wait on a stack, and a finished value is attached to the one on top or, with the stack empty,
 * becomes the document. A node budget bounds the tree, copies made for aliases included. Failures
 * inside the builder are thrown and become the error text of parse_yaml.
 */
#include "sim_bridge/adapters/iracing/shared_memory/session_info_parser.hpp"

#include "base/text.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/free_text_quoting.hpp"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

// Builds the document from the reader's events, without recursion.
class DocumentBuilder final : public YAML::EventHandler {
  public:
    explicit DocumentBuilder(std::size_t node_budget) : m_node_budget(node_budget) {}

    std::optional<YamlValue> take_document() { return std::move(m_document); }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
        add(YamlValue::scalar("", true), anchor, 1);
    }

    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        // An anchor is registered only once its node is complete, so an alias inside the node it
        // names is not found and throws instead of forming a cycle. The copy costs as many nodes
        // as the original: a list of three scalars is 4 nodes, and an alias to it takes 4 more.
        auto it = m_anchors.find(anchor);
        if (it == m_anchors.end())
            throw std::runtime_error("alias names no complete node");
        add(it->second.value, YAML::NullAnchor, it->second.nodes);
    }

    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        // "?" marks a plain scalar; quoted and block scalars carry "!", and an
        // explicit tag is taken as text as well.
        add(YamlValue::scalar(value, tag == "?"), anchor, 1);
    }

    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(YamlValue::empty_list(), anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(YamlValue::empty_map(), anchor);
    }
    void OnMapEnd() override { close(); }

  private:
    struct Open {
        YamlValue value;
        YAML::anchor_t anchor;
        std::size_t nodes = 1;
        std::optional<std::string> key; // of a map, waiting for its value
    };
    struct Anchored {
        YamlValue value;
        std::size_t nodes;
    };

    void count(std::size_t nodes) {
        // m_nodes never exceeds the budget, so the subtraction cannot wrap; adding first and
        // comparing afterwards could overflow.
        if (nodes > m_node_budget - m_nodes)
            throw std::runtime_error("document too large once its aliases are expanded");
        m_nodes += nodes;
    }

    void open(YamlValue value, YAML::anchor_t anchor) {
        count(1);
        m_open.push_back({std::move(value), anchor, 1, std::nullopt});
    }

    void close() {
        if (m_open.empty())
            throw std::runtime_error("unbalanced document");
        // The container leaves the stack before it is attached, because attach takes the top of
        // the stack as the parent. Its nodes were counted as they arrived, so they are not counted
        // again here.
        Open done = std::move(m_open.back());
        m_open.pop_back();
        if (done.key)
            throw std::runtime_error("mapping key without a value");
        attach(std::move(done.value), done.anchor, done.nodes);
    }

    void add(YamlValue value, YAML::anchor_t anchor, std::size_t nodes) {
        count(nodes);
        attach(std::move(value), anchor, nodes);
    }

    void attach(YamlValue value, YAML::anchor_t anchor, std::size_t nodes) {
        // The copy for later aliases has to be made before the value is moved into its parent.
        if (anchor != YAML::NullAnchor)
            m_anchors.insert_or_assign(anchor, Anchored{value, nodes});
        if (m_open.empty()) {
            m_document = std::move(value);
            return;
        }
        // In a map, keys and values arrive in turn; whether a key is pending tells which of the
        // two this is.
        Open& parent = m_open.back();
        parent.nodes += nodes;
        if (parent.value.kind() == YamlValue::Kind::List) {
            parent.value.append(std::move(value));
        } else if (!parent.key) {
            auto written = value.written();
            if (!written)
                throw std::runtime_error("a list or map as a mapping key");
            parent.key = std::string(*written);
        } else {
            parent.value.insert(std::move(*parent.key), std::move(value));
            // A moved-from optional still counts as filled, so without the reset the next key
            // would be taken for a value.
            parent.key.reset();
        }
    }

    std::size_t m_node_budget;
    std::size_t m_nodes = 0;
    std::vector<Open> m_open;
    std::unordered_map<YAML::anchor_t, Anchored> m_anchors;
    std::optional<YamlValue> m_document;
};

} // namespace

std::expected<YamlValue, std::string> parse_yaml(std::string_view text) {
    std::istringstream in{std::string(text)};
    // A text of 100 bytes may grow to 116 nodes at most.
    DocumentBuilder builder(text.size() + 16);
    try {
        YAML::Parser parser(in);
        // Reads the first document only; a text without one leaves the builder empty and yields a
        // default YamlValue.
        parser.HandleNextDocument(builder);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    auto document = builder.take_document();
    return document ? std::move(*document) : YamlValue();
}

std::expected<YamlValue, std::string> parse_session_info(std::string_view windows1252_text) {
    return parse_yaml(quote_free_text_values(base::text::windows1252_to_utf8(windows1252_text)));
}

} // namespace sim_bridge::adapters::iracing::shared_memory

/*
 * Writes the publish request document and reads the service's answers with expat. The parser calls
 * onStart, onText and onEnd in document order, and they share one ParseState through the user-data
 * pointer. depth tells the root (0) from its children (1) and their text (2), so deeper elements
 * and all attributes are ignored.
 */
#include "System.Net.MQ/MessageXml.h"

#include <expat.h>

#include <memory>

namespace mq {
namespace http {
namespace sdk {

// Escapes the five XML special characters one byte at a time. Every other byte, UTF-8 included,
// passes through unchanged.
std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string publishRequestXml(const std::string& body, const std::string& tag) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message xmlns=\"http://mq.aliyuncs.com/doc/v1\">";
  xml.reserve(xml.size() + body.size() + tag.size() + 80);
  xml += "<MessageBody>" + xmlEscape(body) + "</MessageBody>";
  if (!tag.empty()) xml += "<MessageTag>" + xmlEscape(tag) + "</MessageTag>";
  return xml + "</Message>";
}

namespace {

struct ParseState {
  XmlDocument doc;
  int depth = 0;
  std::string child;
  std::string text;
};

std::string localName(const XML_Char* name) {
  std::string n = name;
  // The parser is created with '|' as separator, so a namespaced name arrives as uri|local.
  auto sep = n.rfind('|');  // namespace separator given to the parser
  return sep == std::string::npos ? n : n.substr(sep + 1);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* s = static_cast<ParseState*>(data);
  if (s->depth == 0) s->doc.root = localName(name);
  if (s->depth == 1) {
    s->child = localName(name);
    s->text.clear();
  }
  ++s->depth;
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  auto* s = static_cast<ParseState*>(data);
  --s->depth;
  // A child's text is stored at its end tag, so a repeated child name keeps the last text.
  if (s->depth == 1) s->doc.fields[s->child] = s->text;
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  auto* s = static_cast<ParseState*>(data);
  // Expat may split one text run over several calls, hence the append.
  if (s->depth == 2) s->text.append(text, size_t(length));
}

}  // namespace

std::optional<XmlDocument> parseXmlDocument(const std::string& text) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS("UTF-8", '|'),
                                                                      &XML_ParserFree);
  if (!parser) return std::nullopt;
  ParseState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  // The whole text is parsed in one final call, and a syntax error yields no document rather than
  // a partial one.
  if (XML_Parse(parser.get(), text.data(), int(text.size()), XML_TRUE) != XML_STATUS_OK) return std::nullopt;
  return state.doc;
}

}  // namespace sdk
}  // namespace http
}  // namespace mq

// The XML documents of a publish: the request body and the answers
// (<Message> on success, <Error> on failure), each a root element with
// text-only children.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace mq {
namespace http {
namespace sdk {

std::string xmlEscape(const std::string& text);

// <?xml ...?><Message xmlns="http://mq.aliyuncs.com/doc/v1"><MessageBody>..</MessageBody>
// [<MessageTag>..</MessageTag>]</Message>; no tag element when tag is empty.
std::string publishRequestXml(const std::string& body, const std::string& tag);

struct XmlDocument {
  std::string root;                           // local name, namespace dropped
  std::map<std::string, std::string> fields;  // text of each child element
};

// Empty when the text is not well-formed XML.
std::optional<XmlDocument> parseXmlDocument(const std::string& text);

}  // namespace sdk
}  // namespace http
}  // namespace mq

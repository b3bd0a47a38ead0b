// A client that queues records and sends them until it is killed:
//   record_queue_child FOLDER ENDPOINT ACCESS_ID ACCESS_KEY TOPIC COUNT
// Record i is the text "record <i> " followed by i bytes of filler.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "MsgQueue/HttpProducer.h"
#include "record-queue/RecordSender.h"

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  record_queue::RecordSender sender;
  record_queue::RecordSender::Account account;
  account.folder = argv[1];
  account.producer =
      std::make_shared<HttpProducer>(argv[2], argv[3], argv[4], argv[5], "", std::chrono::milliseconds(5000));
  sender.open(account, {});
  const int count = std::atoi(argv[6]);
  for (int i = 0; i < count; ++i) sender.push("record " + std::to_string(i) + " " + std::string(size_t(i), 'x'));
  for (;;) pause();
}

// A client that queues records and sends them until it is killed:
//   record_queue_child FOLDER ENDPOINT ACCESS_ID ACCESS_KEY TOPIC COUNT [TIMEOUT_MS [die-on-failure]]
// Record i is the text "record <i> " followed by i bytes of filler. The
// send time-out is TIMEOUT_MS (5000 without it); with die-on-failure the
// client kills itself (SIGKILL) as soon as a send fails. Once every record
// is queued (kept in its file) it writes "kept COUNT" on its standard
// output.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "MsgQueue/HttpProducer.h"
#include "record-queue/RecordSender.h"

int main(int argc, char** argv) {
  if (argc < 7 || argc > 9) return 2;
  const std::chrono::milliseconds timeout(argc > 7 ? std::atoi(argv[7]) : 5000);
  const bool dieOnFailure = argc > 8 && std::strcmp(argv[8], "die-on-failure") == 0;
  record_queue::RecordSender sender;
  record_queue::RecordSender::Account account;
  account.folder = argv[1];
  account.producer = std::make_shared<HttpProducer>(argv[2], argv[3], argv[4], argv[5], "", timeout);
  account.sendTimeout = timeout;
  record_queue::RecordSender::Events events;
  if (dieOnFailure)
    events.settled = [](bool sent, const std::string&, const std::string&) {
      if (!sent) raise(SIGKILL);
    };
  sender.open(account, events);
  const int count = std::atoi(argv[6]);
  for (int i = 0; i < count; ++i) sender.push("record " + std::to_string(i) + " " + std::string(size_t(i), 'x'));
  std::printf("kept %d\n", count);
  std::fflush(stdout);
  for (;;) pause();
}

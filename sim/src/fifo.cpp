// The driver queue, the card FIFO and its player.
#include "fifo.h"

#include <algorithm>

#include "card.h"
#include "register_map.h"

namespace kvtsim {

namespace {

// Words a packet fills in the card FIFO: its fill count, as the card reads it. A malformed count
// is taken within what a packet can fill, so that every packet fits an empty card FIFO.
uint32_t SizeOf(const PacketWords& w) { return std::clamp<uint32_t>(w[0], 1, CardFifo::kLargestPacket); }

uint32_t ChannelBit(int channel) { return 1u << (channel - 1); }

}  // namespace

QueueLimits QueueLimits::ForLength(uint32_t length) {
  QueueLimits l;
  l.full = std::clamp<uint64_t>(length, 1, kMaxPackets - kAcceptMargin);
  l.capacity = l.full + kAcceptMargin;
  return l;
}

CardFifo::CardFifo(uint32_t capacityWords)
    : capacity_(capacityWords),
      // 490 of 512: a packet moved in below the mark always fits.
      fullMark_(capacityWords > kLargestPacket + 1 ? capacityWords - kLargestPacket - 1 : 1) {}

PacketRecord* CardFifo::RecordOf(uint64_t serial) {
  if (serial < firstSerial_ || serial - firstSerial_ >= history_.size()) return nullptr;
  return &history_[static_cast<size_t>(serial - firstSerial_)];
}

bool CardFifo::Offer(const PacketRecord& packet, const QueueLimits& limits) {
  if (queue_.size() >= limits.capacity) return false;
  if (history_.size() >= kPacketHistory) {
    history_.pop_front();
    ++firstSerial_;
  }
  history_.push_back(packet);
  history_.back().state = PacketState::Queued;
  queue_.push_back({nextSerial_++, SizeOf(packet.words), packet.words});
  Transfer();
  return true;
}

void CardFifo::Transfer() {
  while (!queue_.empty() && level_ < fullMark_ && level_ + queue_.front().size <= capacity_) {
    level_ += queue_.front().size;
    if (PacketRecord* r = RecordOf(queue_.front().serial)) r->state = PacketState::InCardFifo;
    fifo_.push_back(queue_.front());
    queue_.pop_front();
  }
}

void CardFifo::Drop(const Item& item) {
  ++dropped_;
  if (PacketRecord* r = RecordOf(item.serial)) r->state = PacketState::Dropped;
}

void CardFifo::Clear() {
  for (const Item& i : queue_) Drop(i);
  for (const Item& i : fifo_) Drop(i);
  queue_.clear();
  fifo_.clear();
  level_ = 0;
  if (playing_) {
    ++dropped_;
    if (PacketRecord* r = RecordOf(playingSerial_)) r->state = PacketState::Dropped;
  }
  playing_ = false;
  playingChannels_ = 0;
}

void CardFifo::Abort(SimCard& card, uint64_t now) {
  Clear();
  for (int c = 1; c <= 4; ++c) card.Channel(c).AbortFifoEntry(now);
}

void CardFifo::SetMultiple(SimCard& card, uint32_t multiple) {
  multiple_ = multiple;
  for (int c = 1; c <= 4; ++c) card.Channel(c).SetFifoMultiple(multiple);
}

void CardFifo::Finish(SimCard& card, uint64_t now) {
  playing_ = false;
  playingChannels_ = 0;
  ++played_;
  card.CountCommand();
  if (PacketRecord* r = RecordOf(playingSerial_)) {
    r->state = PacketState::Played;
    r->finished = now;
  }
}

bool CardFifo::StartHead(SimCard& card, uint64_t now) {
  const Item head = fifo_.front();
  const DecodedPacket p = DecodePacket(head.words);
  // The entries the card can play: a tag that names a channel, the first entry of each channel.
  uint32_t channels = 0;
  std::array<const PacketEntry*, 4> entries{};
  if (p.type == PacketType::Motion) {
    for (int j = 0; j < p.entryCount; ++j) {
      const PacketEntry& e = p.entries[static_cast<size_t>(j)];
      if (e.channel == 0 || (channels & ChannelBit(e.channel))) continue;
      channels |= ChannelBit(e.channel);
      entries[static_cast<size_t>(j)] = &e;
    }
    // A direct move or another entry still running keeps the packet waiting; a held
    // remainder does not, and the entry's start drops it.
    for (int c = 1; c <= 4; ++c)
      if ((channels & ChannelBit(c)) && card.Channel(c).Moving()) return false;
  }
  fifo_.pop_front();
  level_ -= head.size;
  Transfer();
  PacketRecord* r = RecordOf(head.serial);
  if (r) r->started = now;
  playingSerial_ = head.serial;
  switch (p.type) {
    case PacketType::Output:
      // Its two words reach the outputs as register writes do, in order with the moves.
      for (uint32_t w : p.outputWords) card.Write(reg::kOutputs, w, now);
      playing_ = true;
      Finish(card, now);
      break;
    case PacketType::Motion:
      for (int j = 0; j < p.entryCount; ++j) {
        const PacketEntry* e = entries[static_cast<size_t>(j)];
        if (!e) continue;
        card.StartFifoEntry(e->channel,
                            {e->word0, e->pulses, e->startSpeed, e->driveSpeed, e->accel, e->decel, e->range, multiple_},
                            now);
      }
      playing_ = true;
      playingChannels_ = channels;
      if (r) r->state = PacketState::Playing;
      break;
    case PacketType::Unknown:
      Drop(head);
      break;
  }
  return true;
}

void CardFifo::Play(SimCard& card, uint64_t now) {
  for (;;) {
    if (playing_) {
      for (int c = 1; c <= 4; ++c)
        if ((playingChannels_ & ChannelBit(c)) && card.Channel(c).FifoEntryActive()) return;
      Finish(card, now);
    }
    if (fifo_.empty() || !card.FifoGateOpen() || !StartHead(card, now)) return;
  }
}

}  // namespace kvtsim

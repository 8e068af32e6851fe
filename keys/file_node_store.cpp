/*
 * Turns a link patch into the key file engine's setter for that field, on this store's file and
 * key.
 */
#include "keys/file_node_store.h"

namespace kt::keys {

void FileNodeStore::set_link(std::uint32_t n, Link which, std::uint32_t value) {
  switch (which) {
    case Link::next: kf_.set_next(file_, k_, n, value); return;
    case Link::previous: kf_.set_previous(file_, k_, n, value); return;
    case Link::parent: kf_.set_parent(file_, k_, n, value); return;
  }
}

}  // namespace kt::keys

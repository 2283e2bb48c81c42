// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// A stand-in for the chat's messenger contract: it takes a sealed message (ephemeral key, blob,
// view tag) and emits it for receivers to scan, with the block time. The gas-free lane appends a
// block anchor and a proof-of-work stamp (40 bytes) after the ABI arguments; the ABI decoder
// ignores trailing call data, and the stamp is checked by the lane, not here.
contract Messenger {
    event Message(bytes1 indexed viewTag, bytes ephemeral, bytes blob, uint64 time);

    function send(bytes calldata ephemeral, bytes calldata blob, bytes1 viewTag) external {
        emit Message(viewTag, ephemeral, blob, uint64(block.timestamp));
    }
}

// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// The own chain's stealth announcer as the wallet relies on it: announce(address,bytes,bytes1)
// emits Announcement with the one-time address indexed; nothing is stored.
contract OwnStealthAnnouncer {
    event Announcement(address indexed stealthAddress, bytes ephemeralPubKey, bytes1 viewTag);

    function announce(address stealthAddress, bytes calldata ephemeralPubKey, bytes1 viewTag) external {
        emit Announcement(stealthAddress, ephemeralPubKey, viewTag);
    }
}

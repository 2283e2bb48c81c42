// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// Emits events on demand, so that tests can read logs back in block windows.
contract LogEmitter {
    event Ping(address indexed from, uint256 indexed n, bytes data);
    event Pong(uint256 indexed n);

    uint256 public count;

    // One Ping with the next number.
    function ping(bytes calldata data) external {
        count += 1;
        emit Ping(msg.sender, count, data);
    }

    // `k` Pings in one transaction, then one Pong.
    function pingMany(uint256 k) external {
        for (uint256 i = 0; i < k; ++i) {
            count += 1;
            emit Ping(msg.sender, count, "");
        }
        emit Pong(count);
    }

    // Always reverts with a custom error, for the failure code of a receipt.
    error Nope(uint256 n);

    function fail() external view {
        revert Nope(count);
    }
}

// SPDX-License-Identifier: MIT
// evm-version: cancun
// Test wrappers around OpenZeppelin's ERC-20 and ERC-721 (their Strings library uses MCOPY).
pragma solidity ^0.8.24;

import "@openzeppelin/contracts/token/ERC20/ERC20.sol";
import "@openzeppelin/contracts/token/ERC721/ERC721.sol";

// An ERC-20 with a chosen number of decimals; anyone may mint (a test token).
contract TestToken is ERC20 {
    uint8 private immutable _decimals;

    constructor(string memory name_, string memory symbol_, uint8 decimals_) ERC20(name_, symbol_) {
        _decimals = decimals_;
    }

    function decimals() public view override returns (uint8) {
        return _decimals;
    }

    function mint(address to, uint256 amount) external {
        _mint(to, amount);
    }
}

// An ERC-20 test token with a faucet size, as the own chain's test tokens have.
contract FaucetToken is TestToken {
    uint256 public faucetAmount;

    constructor(string memory name_, string memory symbol_, uint8 decimals_, uint256 faucetAmount_)
        TestToken(name_, symbol_, decimals_)
    {
        faucetAmount = faucetAmount_;
    }
}

// An ERC-721; anyone may mint. With `nameless` its name() reverts.
contract TestNft is ERC721 {
    bool private immutable _nameless;

    constructor(string memory name_, string memory symbol_, bool nameless_) ERC721(name_, symbol_) {
        _nameless = nameless_;
    }

    function name() public view override returns (string memory) {
        require(!_nameless, "no name");
        return super.name();
    }

    function mint(address to, uint256 id) external {
        _mint(to, id);
    }
}

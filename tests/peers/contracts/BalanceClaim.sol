// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

interface IPayoutToken {
    function transfer(address to, uint256 amount) external returns (bool);
}

// The balance-claim contract of the move from the frozen own chain to evmd: it holds the Merkle
// root of the snapshot over (old own-chain address, amount) and pays each old address's amount,
// once, to the plain Ethereum address of the public key that proves it. Leaves are
// keccak256(keccak256(abi.encode(old, amount))); each step hashes the smaller child first.
// The payout is the chain's own coin when `token` is zero, else that ERC-20. The deployer can
// pause it (tests use that to make a claim revert).
contract BalanceClaim {
    bytes32 public root;
    address public token;
    bool public paused;
    mapping(address => uint256) public claimed;
    address private immutable _owner;

    event Claimed(address indexed oldAddress, address indexed payee, uint256 amount);

    constructor(bytes32 root_, address token_) payable {
        root = root_;
        token = token_;
        _owner = msg.sender;
    }

    receive() external payable {}

    function setPaused(bool paused_) external {
        require(msg.sender == _owner, "owner");
        paused = paused_;
    }

    function claim(bytes calldata publicKey, uint256 amount, bytes32[] calldata proof) external {
        require(!paused, "paused");
        require(publicKey.length == 64, "public key");
        address old = address(uint160(uint256(keccak256(abi.encodePacked("quenmark/address/v1", publicKey)))));
        require(claimed[old] == 0, "already claimed");
        bytes32 h = keccak256(bytes.concat(keccak256(abi.encode(old, amount))));
        for (uint256 i = 0; i < proof.length; i++) {
            bytes32 s = proof[i];
            h = h < s ? keccak256(abi.encodePacked(h, s)) : keccak256(abi.encodePacked(s, h));
        }
        require(h == root, "proof");
        claimed[old] = block.number;
        address payee = address(uint160(uint256(keccak256(publicKey))));
        if (token == address(0)) {
            (bool ok, ) = payee.call{value: amount}("");
            require(ok, "payout");
        } else {
            require(IPayoutToken(token).transfer(payee, amount), "payout");
        }
        emit Claimed(old, payee, amount);
    }
}

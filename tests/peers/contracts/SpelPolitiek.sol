// SPDX-License-Identifier: UNLICENSED
// evm-version: cancun
pragma solidity ^0.8.20;

import "@openzeppelin/contracts/token/ERC20/IERC20.sol";
import "@openzeppelin/contracts/utils/cryptography/MerkleProof.sol";

// Doubles of the treasury politics game on evmd, written from what the app knows of it: the
// calls, the answers, the custom errors and the rules behind them. The politics contract is
// planted at its address; the treasury is found through its TREASURY(); the army depot is planted
// at its address. Seeded through the setters marked "test".

error NotPolitics();
error Insufficient(uint256 held, uint256 wanted);

// The countries' treasuries: balances by country key, paid out only on the politics contract's order.
contract SpelSchatkist {
    address public immutable politics;
    mapping(bytes32 => uint256) public balanceOf;

    constructor(address politics_) {
        politics = politics_;
    }

    // test: anyone may fill a treasury
    function stort(bytes32 land) external payable {
        balanceOf[land] += msg.value;
    }

    function betaal(bytes32 land, address to, uint256 amount) external {
        if (msg.sender != politics) revert NotPolitics();
        if (balanceOf[land] < amount) revert Insufficient(balanceOf[land], amount);
        balanceOf[land] -= amount;
        (bool ok, ) = payable(to).call{value: amount}("");
        require(ok, "payment failed");
    }
}

contract SpelPolitiek {
    error NotHead();
    error NotFinance();
    error NotMember();
    error VotingClosed();
    error AlreadyVoted();
    error TooManyOpen();
    error CapReached(uint256 cap, uint256 wanted);
    error Frozen();
    error NotOpen();
    error NoVoting();
    error NotProposer();
    error TooEarly(uint256 eta);
    error OverAllowance(uint256 allowance, uint256 wanted);
    error ZeroAddress();

    uint8 constant OPEN = 1;
    uint8 constant UITGEVOERD = 2;
    uint8 constant GEBLOKKEERD = 3;
    uint8 constant INGETROKKEN = 6;
    uint256 constant STEMTIJD = 2 days;

    // proposal(id) answers its fifteen words.
    struct Voorstel {
        bytes32 land;
        address indiener;
        address ontvanger;
        uint256 bedrag;
        bytes32 memo;
        uint8 soort;
        uint8 status;
        uint8 regime;
        bool medeGetekend;
        uint64 gemaakt;
        uint64 eta;
        bytes32 wortel;
        uint32 parlement;
        uint32 voor;
        uint32 tegen;
    }

    // The public getter answers nine words.
    struct Land {
        address hoofd;
        address minister;
        uint8 regime;
        uint8 openVoorstellen;
        uint32 parlement;
        bytes32 wortel;
        uint64 sinds;
        uint256 vrij1;
        uint256 vrij2;
    }

    address public immutable TREASURY;
    bool public frozen;
    uint256 public proposalCount;
    mapping(uint256 => Voorstel) private _voorstellen;
    mapping(bytes32 => Land) public countries;
    mapping(uint256 => mapping(address => bool)) public voted;
    mapping(bytes32 => mapping(address => uint256)) public allowance;
    mapping(bytes32 => mapping(uint256 => uint256)) public betaaldOp;

    constructor(address treasury) {
        TREASURY = treasury;
    }

    // ---- test setters ----

    function zetLand(bytes32 land, address hoofd, address minister, uint8 regime, uint32 parlement, bytes32 wortel)
        external
    {
        Land storage l = countries[land];
        l.hoofd = hoofd;
        l.minister = minister;
        l.regime = regime;
        l.parlement = parlement;
        l.wortel = wortel;
        l.sinds = uint64(block.timestamp);
    }

    function zetFrozen(bool f) external {
        frozen = f;
    }

    // ---- reads ----

    // 10 % of the treasury a day.
    function capLeft(bytes32 land) public view returns (uint256) {
        uint256 cap = SpelSchatkist(TREASURY).balanceOf(land) * 1000 / 10000;
        uint256 betaald = betaaldOp[land][block.timestamp / 1 days];
        return cap > betaald ? cap - betaald : 0;
    }

    // Fifteen static words, encoded in two halves (one getter of them all is too deep for solc).
    function proposal(uint256 id) external view {
        Voorstel storage p = _voorstellen[id];
        bytes memory a = abi.encode(p.land, p.indiener, p.ontvanger, p.bedrag, p.memo, p.soort, p.status, p.regime);
        bytes memory b = abi.encode(p.medeGetekend, p.gemaakt, p.eta, p.wortel, p.parlement, p.voor, p.tegen);
        bytes memory alles = bytes.concat(a, b);
        assembly {
            return(add(alles, 32), mload(alles))
        }
    }

    // ---- transactions ----

    function propose(bytes32 land, address to, uint256 amount, bytes32 memo) external {
        _nieuw(land, to, amount, memo, 0);
    }

    function proposeEnvelope(bytes32 land, address holder, uint256 amount, bytes32 memo) external {
        _nieuw(land, holder, amount, memo, 1);
    }

    function spendEnvelope(bytes32 land, address to, uint256 amount, bytes32 memo) external {
        if (frozen) revert Frozen();
        if (to == address(0)) revert ZeroAddress();
        uint256 held = allowance[land][msg.sender];
        if (amount > held) revert OverAllowance(held, amount);
        Land storage l = countries[land];
        if (l.openVoorstellen >= 5) revert TooManyOpen();
        allowance[land][msg.sender] = held - amount;
        _voorstel(land, to, amount, memo, 2, l.regime, 0, bytes32(0), uint64(block.timestamp));
    }

    function withdraw(uint256 id) external {
        Voorstel storage p = _voorstellen[id];
        if (p.status != OPEN) revert NotOpen();
        if (p.indiener != msg.sender) revert NotProposer();
        _sluit(p, INGETROKKEN);
    }

    function vote(uint256 id, bool voor, bytes32[] calldata bewijs) external {
        if (frozen) revert Frozen();
        Voorstel storage p = _voorstellen[id];
        if (p.status != OPEN) revert NotOpen();
        if (p.parlement == 0) revert NoVoting();
        if (block.timestamp >= p.eta) revert VotingClosed();
        if (voted[id][msg.sender]) revert AlreadyVoted();
        bytes32 blad = keccak256(bytes.concat(keccak256(abi.encode(msg.sender))));
        if (!MerkleProof.verifyCalldata(bewijs, p.wortel, blad)) revert NotMember();
        voted[id][msg.sender] = true;
        if (voor) p.voor += 1;
        else p.tegen += 1;
    }

    function countersign(uint256 id) external {
        if (frozen) revert Frozen();
        Voorstel storage p = _voorstellen[id];
        if (p.status != OPEN) revert NotOpen();
        if (p.regime > 1 || p.soort == 2) revert NoVoting();
        if (countries[p.land].minister != msg.sender) revert NotFinance();
        p.medeGetekend = true;
    }

    function execute(uint256 id) external {
        if (frozen) revert Frozen();
        Voorstel storage p = _voorstellen[id];
        if (p.status != OPEN) revert NotOpen();
        if (block.timestamp < p.eta) revert TooEarly(p.eta);
        if (p.tegen > p.voor) {
            _sluit(p, GEBLOKKEERD);
            return;
        }
        if (p.soort == 1) {
            allowance[p.land][p.ontvanger] += p.bedrag;
        } else {
            if (p.soort == 0) {
                uint256 rest = capLeft(p.land);
                if (p.bedrag > rest) revert CapReached(rest, p.bedrag);
                betaaldOp[p.land][block.timestamp / 1 days] += p.bedrag;
            }
            SpelSchatkist(TREASURY).betaal(p.land, p.ontvanger, p.bedrag);
        }
        _sluit(p, UITGEVOERD);
    }

    function _nieuw(bytes32 land, address to, uint256 amount, bytes32 memo, uint8 soort) private {
        if (frozen) revert Frozen();
        Land storage l = countries[land];
        if (l.hoofd != msg.sender) revert NotHead();
        if (to == address(0)) revert ZeroAddress();
        if (l.openVoorstellen >= 5) revert TooManyOpen();
        _voorstel(land, to, amount, memo, soort, l.regime, l.parlement, l.wortel, uint64(block.timestamp + STEMTIJD));
    }

    function _voorstel(
        bytes32 land,
        address to,
        uint256 amount,
        bytes32 memo,
        uint8 soort,
        uint8 regime,
        uint32 parlement,
        bytes32 wortel,
        uint64 eta
    ) private {
        uint256 id = ++proposalCount;
        Voorstel storage p = _voorstellen[id];
        p.land = land;
        p.indiener = msg.sender;
        p.ontvanger = to;
        p.bedrag = amount;
        p.memo = memo;
        p.soort = soort;
        p.status = OPEN;
        p.regime = regime;
        p.gemaakt = uint64(block.timestamp);
        p.eta = eta;
        p.wortel = wortel;
        p.parlement = parlement;
        countries[land].openVoorstellen += 1;
    }

    function _sluit(Voorstel storage p, uint8 status) private {
        p.status = status;
        countries[p.land].openVoorstellen -= 1;
    }
}

// The army depot: resources burned for an army, counted per target.
contract SpelDepot {
    error NotAResource(address token);
    error ZeroTarget();
    error BurnMismatch(uint256 asked, uint256 burned);

    address[9] public tokens;
    mapping(bytes32 => mapping(address => uint256)) public geleverd;

    constructor(address[9] memory tokens_) {
        tokens = tokens_;
    }

    function supply(bytes32 target, address token, uint256 amount) external {
        if (target == bytes32(0)) revert ZeroTarget();
        bool bekend = false;
        for (uint256 i = 0; i < 9; ++i) {
            if (i != 7 && tokens[i] == token) bekend = true;
        }
        if (!bekend) revert NotAResource(token);
        uint256 voor = IERC20(token).balanceOf(address(0xdead));
        IERC20(token).transferFrom(msg.sender, address(0xdead), amount);
        uint256 verbrand = IERC20(token).balanceOf(address(0xdead)) - voor;
        if (verbrand != amount) revert BurnMismatch(amount, verbrand);
        geleverd[target][token] += amount;
    }
}

// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// The market contract as the client speaks to it: listings with a text card, orders that pay the
// seller at once, refunds that the seller pays back to the buyer (and that restock the listing),
// changes of price, stock, window and open state. Refusals are raw 4-byte reverts, the codes the
// client turns into its messages. Ids count from 0; an id at or above the count does not exist.
//
// The label ("open", "hidden" or any decoy) and the token are set at deployment. For tests only:
// setCurrency gives a listing a coin (a Currency log for any id, held or not), and listingAt reads
// a listing back so that a test can hold the client's book against the contract.
contract Market {
    bytes32 public immutable label;
    address public immutable token;

    uint32 public constant MAX_WINDOW = 90 days;
    uint256 public constant MAX_CARD = 2048;

    bytes4 constant NO_LISTING = 0xd471eb5f;
    bytes4 constant CLOSED = 0x1cdde67b;
    bytes4 constant SOLD_OUT = 0x52df9fe5;
    bytes4 constant WRONG_AMOUNT = 0x49986e73;
    bytes4 constant NONE_IN_STOCK = 0x1d290d6b;
    bytes4 constant NOT_YOURS = 0x4a636d30;
    bytes4 constant ALREADY_REFUNDED = 0x845eadf1;
    bytes4 constant NO_ORDER = 0x1e4c1983;
    bytes4 constant BAD_WINDOW = 0xa71662d3;
    bytes4 constant TOO_LONG = 0xb4b9e1bd;
    bytes4 constant NOT_DELIVERED = 0x3b1ab104;
    bytes4 constant REENTERED = 0xb5dfd9e5;
    bytes4 constant NO_TOKENS = 0x79d93f49;
    bytes4 constant TOKEN_FAILED = 0x8e20b1f9;

    uint8 constant PAID = 1;
    uint8 constant REFUNDED = 2;

    struct Listing {
        address seller;
        uint128 price;
        uint32 stock;
        uint32 window;
        bool open;
        address currency;
    }

    struct Order {
        uint256 listing;
        address buyer;
        address seller;
        uint128 price;
        uint64 paidAt;
        uint8 state;
        uint32 window;
    }

    Listing[] private _listings;
    Order[] private _orders;
    bool private _entered;

    event Listed(uint256 indexed id, address indexed seller, uint128 price, uint32 stock, uint32 window, bytes card);
    event Currency(uint256 indexed id, address indexed token);
    event Changed(uint256 indexed id, uint128 price, uint32 stock, bool open, uint32 window);
    event Ordered(uint256 indexed id, uint256 indexed listing, address indexed buyer, address seller, uint128 price,
                  uint32 window);
    event Settled(uint256 indexed id, uint8 indexed state, address indexed by, uint128 amount, address to);

    constructor(bytes32 label_, address token_) {
        label = label_;
        token = token_;
    }

    function _refuse(bytes4 code) private pure {
        assembly {
            mstore(0, code)
            revert(0, 4)
        }
    }

    modifier once() {
        if (_entered) _refuse(REENTERED);
        _entered = true;
        _;
        _entered = false;
    }

    // Pays out at once; a payee that refuses gets the refusal code, unless it refused because it
    // came back in here.
    function _pay(address to, uint256 amount) private {
        (bool ok, bytes memory answer) = to.call{value: amount}("");
        if (ok) return;
        if (answer.length == 4 && bytes4(answer) == REENTERED) _refuse(REENTERED);
        _refuse(NOT_DELIVERED);
    }

    function list(uint128 price, uint32 stock, uint32 window, bytes calldata card) external once returns (uint256 id) {
        if (stock == 0) _refuse(NONE_IN_STOCK);
        if (window > MAX_WINDOW) _refuse(BAD_WINDOW);
        if (card.length > MAX_CARD) _refuse(TOO_LONG);
        id = _listings.length;
        _listings.push(Listing(msg.sender, price, stock, window, true, address(0)));
        emit Listed(id, msg.sender, price, stock, window, card);
    }

    function change(uint256 id, uint128 price, uint32 stock, bool open, uint32 window) external once {
        if (id >= _listings.length) _refuse(NO_LISTING);
        Listing storage l = _listings[id];
        if (l.seller != msg.sender) _refuse(NOT_YOURS);
        if (window > MAX_WINDOW) _refuse(BAD_WINDOW);
        l.price = price;
        l.stock = stock;
        l.open = open;
        l.window = window;
        emit Changed(id, price, stock, open, window);
    }

    function order(uint256 id) external payable once {
        if (id >= _listings.length) _refuse(NO_LISTING);
        Listing storage l = _listings[id];
        if (!l.open) _refuse(CLOSED);
        if (l.stock == 0) _refuse(SOLD_OUT);
        if (l.currency != address(0)) _refuse(token == address(0) ? NO_TOKENS : TOKEN_FAILED);
        if (msg.value != l.price) _refuse(WRONG_AMOUNT);
        l.stock -= 1;
        uint256 orderId = _orders.length;
        _orders.push(Order(id, msg.sender, l.seller, l.price, uint64(block.timestamp), PAID, l.window));
        emit Ordered(orderId, id, msg.sender, l.seller, l.price, l.window);
        _pay(l.seller, msg.value);
    }

    function refund(uint256 id) external payable once {
        if (id >= _orders.length) _refuse(NO_ORDER);
        Order storage o = _orders[id];
        if (o.seller != msg.sender) _refuse(NOT_YOURS);
        if (o.state == REFUNDED) _refuse(ALREADY_REFUNDED);
        if (msg.value != o.price) _refuse(WRONG_AMOUNT);
        o.state = REFUNDED;
        Listing storage l = _listings[o.listing];
        if (l.stock < type(uint32).max) l.stock += 1;
        emit Settled(id, REFUNDED, msg.sender, o.price, o.buyer);
        _pay(o.buyer, msg.value);
    }

    function orderAt(uint256 id)
        external view
        returns (uint256 listing, address buyer, address seller, uint128 price, uint64 paidAt, uint8 state, uint32 window)
    {
        if (id >= _orders.length) _refuse(NO_ORDER);
        Order storage o = _orders[id];
        return (o.listing, o.buyer, o.seller, o.price, o.paidAt, o.state, o.window);
    }

    function currencyOf(uint256 id) external view returns (address) {
        if (id >= _listings.length) _refuse(NO_LISTING);
        return _listings[id].currency;
    }

    function listingCount() external view returns (uint256) {
        return _listings.length;
    }

    function orderCount() external view returns (uint256) {
        return _orders.length;
    }

    // ---- for tests ----

    function setCurrency(uint256 id, address currency) external {
        if (id < _listings.length) _listings[id].currency = currency;
        emit Currency(id, currency);
    }

    function listingAt(uint256 id)
        external view
        returns (address seller, uint128 price, uint32 stock, uint32 window, bool open, address currency)
    {
        if (id >= _listings.length) _refuse(NO_LISTING);
        Listing storage l = _listings[id];
        return (l.seller, l.price, l.stock, l.window, l.open, l.currency);
    }
}

// A seller that comes back into the market when it is paid: its payout re-enters order().
contract MarketReentry {
    function listOn(Market market, uint128 price) external {
        market.list(price, 5, 0, "{}");
    }

    receive() external payable {
        (, bytes memory answer) = msg.sender.call(abi.encodeWithSelector(Market.order.selector, uint256(0)));
        assembly {
            revert(add(answer, 32), mload(answer))
        }
    }
}

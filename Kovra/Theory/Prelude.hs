-- The theory prelude: the logical constants that theories write their rules, clauses and
-- formulas with. Every theory imports this module.
--
--   rule      [c1, c2] |= c         premises c1, c2; conclusion c
--   clause    [f1, f2] |- f         hypotheses f1, f2; head f (a fact: [] |- f)
--             a <=> b               equivalence of a and b (no hypotheses)
--             a ==> b               refinement of a by b (no hypotheses)
--   formula   a === b, a =>= b      the relations of rules and derivation steps
--             commutative op, associative op
--
-- A predicate is any function whose result type is Formula. The definitions are logical
-- constants: their bodies are never evaluated.
--
-- Fixities: the turnstiles and the rule arrows bind weakest (all right-associative, so that
-- [] |= f x <=> g x  and  [c] |= [] |- f  read as intended), then the relations, implication,
-- guards and choice, so that  x > 0 |> y  and  p =>> q <=> r  need no parentheses. Operators of
-- precedence 0 ($, $!, seq) or 1 (>>, >>=, =<<) next to these need parentheses.

module Theory.Prelude where

infixr 0 |=, |-, <=>, ==>
infix  1 ===, =>=
infixr 1 =>>, |>, |:|

data Inference
data Clause
data Formula

-- Rules and clauses

(|=) :: [Clause] -> Clause -> Inference
(|=) = undefined

(|-) :: [Formula] -> Formula -> Clause
(|-) = undefined

(<=>) :: a -> a -> Clause
(<=>) = undefined

(==>) :: a -> a -> Clause
(==>) = undefined

-- Formulas

(===) :: a -> a -> Formula
(===) = undefined

(=>=) :: a -> a -> Formula
(=>=) = undefined

commutative :: (a -> a -> b) -> Formula
commutative = undefined

associative :: (a -> a -> a) -> Formula
associative = undefined

-- Quantifiers and descriptions, applied to a lambda

forall :: (a -> Bool) -> Bool
forall = undefined

exists :: (a -> Bool) -> Bool
exists = undefined

that :: (a -> Bool) -> a
that = undefined

some :: (a -> Bool) -> a
some = undefined

-- Choice, implication and guarded values

(|:|) :: a -> a -> a
(|:|) = undefined

(=>>) :: Bool -> Bool -> Bool
(=>>) = undefined

(|>) :: Bool -> a -> a
(|>) = undefined
